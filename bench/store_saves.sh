#!/usr/bin/env bash
# A save's time and the process's memory at 1,000 (baseline) and 100,000 configurations, with
# four readers running, as same-run ratios.
set -euo pipefail
build_dir="${1:-build}"
"$build_dir/bench/tarnwell_bench_store_saves"
