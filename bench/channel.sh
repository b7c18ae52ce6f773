#!/usr/bin/env bash
# One command's round trip through the WebKit channel against a bare WebKit view, on a display
# and session bus of its own.
set -euo pipefail
build_dir="${1:-build}"
"$(dirname "$0")/../tests/support/with_display.sh" "$build_dir/bench/tarnwell_bench_channel"
