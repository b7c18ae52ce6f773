#!/usr/bin/env bash
# One group fetch (fresh TLS connection and one call) against a bare gRPC client.
set -euo pipefail
build_dir="${1:-build}"
"$build_dir/bench/tarnwell_bench_group_fetch"
