#!/usr/bin/env bash
# The gateway's round trip of get_interface_configuration against its baselines.
set -euo pipefail
build_dir="${1:-build}"
"$build_dir/bench/tarnwell_bench_gateway"
