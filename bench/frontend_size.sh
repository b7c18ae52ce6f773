#!/usr/bin/env bash
# The built front end's JS and CSS as the program embeds them (the build directory's copy of
# ui/dist/assets), raw and gzip -9, against the size target.
set -euo pipefail
build_dir="${1:-build}"
assets="$build_dir/frontend/stage/ui/assets"
[ -d "$assets" ] || assets="$(dirname "$0")/../ui/dist/assets"
target_kb=150
shopt -s nullglob
files=("$assets"/*.js "$assets"/*.css)
if ((${#files[@]} == 0)); then
  echo "frontend_size: no JS or CSS in $assets (build the front end first)" >&2
  exit 1
fi
echo "front end: JS and CSS in $(realpath "$assets"), gzip -9; target: total gzip <= ${target_kb} KB"
{
  for file in "${files[@]}"; do
    printf '%s %d %d\n' "$(basename "$file")" "$(stat -c %s "$file")" "$(gzip -9 -c "$file" | wc -c)"
  done
} | awk -v target="$target_kb" '
  BEGIN { printf "%-28s %12s %12s %16s\n", "file", "raw (KB)", "gzip (KB)", "gzip / target" }
  {
    printf "%-28s %12.1f %12.1f %16s\n", $1, $2 / 1024, $3 / 1024, ""
    raw += $2; gz += $3
  }
  END {
    printf "%-28s %12.1f %12.1f %16.2f\n", "total", raw / 1024, gz / 1024, gz / 1024 / target
    printf "target: total gzip <= %d KB: %s\n", target, (gz / 1024 <= target ? "met" : "missed")
  }'
