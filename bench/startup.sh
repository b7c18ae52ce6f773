#!/usr/bin/env bash
# Cold start until the controller API answers, and the main process's memory hidden and shown,
# against a minimal GTK + WebKit program, on a display and session bus of its own.
set -euo pipefail
build_dir="${1:-build}"
display="$(dirname "$0")/../tests/support/with_display.sh"
"$display" "$build_dir/bench/tarnwell_bench_startup" "$build_dir/tarnwell" \
  "$build_dir/bench/tarnwell_bench_startup_baseline"
