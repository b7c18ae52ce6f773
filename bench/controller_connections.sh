#!/usr/bin/env bash
# New connections to the controller API: the cost of the owner check at accept, and the latency
# of a normal client while 2,000 slow clients trickle requests in under the usual desktop
# open-file limit (1024).
#
# Usage: bench/controller_connections.sh BUILD_DIR
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HOME="$work" "$build_dir/bench/tarnwell_bench_controller_connections"
