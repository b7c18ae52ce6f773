#!/usr/bin/env bash
# The PKCS#11 page's render and click times with 10,000 and 100,000 tools against 3 tools in the
# same run: in Chromium (Debian's, through playwright-core) and in the app's WebKitGTK, on a
# display and session bus of its own.
set -euo pipefail
build_dir="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
ui_dir="$here/../ui/dist"
status=0
node "$here/page/chromium.mjs" "$ui_dir" || status=1
results="$(mktemp)"
trap 'rm -f "$results"' EXIT
for count in $(node --input-type=module -e "import { toolCounts } from '$here/page/fake_backend.mjs'; console.log(toolCounts().join(' '))"); do
  "$here/../tests/support/with_display.sh" "$build_dir/bench/tarnwell_bench_page_webkit" "$count" \
    "$here/page/measure.js" >>"$results" || status=1
done
node "$here/page/report.mjs" WebKitGTK "$results" || status=1
exit $status
