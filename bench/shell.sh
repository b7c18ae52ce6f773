#!/usr/bin/env bash
# The shell's idle footprint and show times against their baselines, on a display of its own.
set -euo pipefail
build_dir="${1:-build}"
display="$(dirname "$0")/../tests/support/with_display.sh"
status=0
"$display" "$build_dir/bench/tarnwell_bench_shell" footprint "$build_dir/tarnwell" || status=1
"$display" "$build_dir/bench/tarnwell_bench_shell" shows || status=1
exit $status
