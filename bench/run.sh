#!/usr/bin/env bash
# Runs every bench/*.sh in name order against the build directory given as $1 (default build).
set -euo pipefail
build_dir="$(realpath "${1:-build}")"
cd "$(dirname "$0")"
status=0
for script in ./*.sh; do
  [ "$script" = "./run.sh" ] && continue
  echo "== ${script#./}"
  "$script" "$build_dir" || status=1
done
exit $status
