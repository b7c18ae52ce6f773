#!/usr/bin/env bash
# Builds the fuzz targets against libFuzzer (address and undefined-behaviour sanitizers on) and
# runs each for FUZZ_SECONDS from its seed corpus. A crash is copied next to the seeds, where
# the normal test run replays it from then on, and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-60}

cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWELL_FUZZ=ON >/dev/null
targets=()
for source in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$source" .cpp)"); done
cmake --build "$BUILD_DIR" -j "$(nproc)" --target "${targets[@]}"

# Known allocations that outlive an input on purpose; anything else that leaks fails the run.
# The suppressions name callers deep in OpenSSL, which only the slow unwinder sees.
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="fast_unwind_on_malloc=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"

status=0
for target in "${targets[@]}"; do
  corpus=${target%_fuzz}
  work=$(mktemp -d)
  cp -r "tests/fuzz/corpus/$corpus/." "$work/"
  echo "== $target: ${SECONDS_EACH}s"
  if ! "$BUILD_DIR/tests/$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 \
      -artifact_prefix="$work/crash-" -print_final_stats=1 "$work" 2>"$work.log"; then
    tail -40 "$work.log"
    for crash in "$work"/crash-*; do
      [ -e "$crash" ] && cp "$crash" "tests/fuzz/corpus/$corpus/" && echo "kept $(basename "$crash")"
    done
    status=1
  else
    grep -E "^stat::(number_of_executed_units|peak_rss_mb)" "$work.log" | tr '\n' ' '
    echo
  fi
  rm -rf "$work" "$work.log"
done
exit $status
