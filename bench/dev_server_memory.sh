#!/usr/bin/env bash
# tarnwell-dev's memory after a burst of hostile bodies: 100 POST /invoke bodies of 1 MB, each
# objects nested 170,000 deep, sent at once; its resident memory when idle before, at the peak,
# and a minute after. The figure: the growth a minute later, against a bound of 50 MB.
#
# Usage: bench/dev_server_memory.sh BUILD_DIR. BENCH_SETTLE_SECONDS sets the minute.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
# tarnwell-dev binds the controller API's fixed port as well: in a network of its own, so that a
# running Tarnwell (or another run) neither stops it nor is measured instead.
if [ -z "${TARNWELL_BENCH_OWN_NETWORK:-}" ]; then
  TARNWELL_BENCH_OWN_NETWORK=1 exec "$build_dir/tests/tarnwell_own_network" "$0" "$@"
fi
settle=${BENCH_SETTLE_SECONDS:-60}
bodies=100
bound_kb=$((50 * 1024))

work=$(mktemp -d)
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

port=11116
mkdir -p "$work/home" "$work/ui"
HOME="$work/home" "$build_dir/tarnwell-dev" --port "$port" --ui "$work/ui" >"$work/out" 2>"$work/err" &
server=$!
for _ in $(seq 200); do grep -q serving "$work/out" 2>/dev/null && break; sleep 0.05; done
grep -q serving "$work/out" || { echo "dev_server_memory: tarnwell-dev did not start: $(cat "$work/err")" >&2; exit 1; }

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$server/status"; }

# One body: {"cmd":"x","args":{"a":{"a":...1...}}} of about 1 MB.
depth=170000
{
  printf '{"cmd":"get_configured_tools","args":'
  head -c $((depth * 5)) /dev/zero | tr '\0' 'x' | sed 's/xxxxx/{"a":/g'
  printf '1'
  head -c "$depth" /dev/zero | tr '\0' '}'
  printf '}'
} >"$work/body"
size=$(stat -c %s "$work/body")
printf 'POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:%s\r\nContent-Type: application/json\r\nContent-Length: %s\r\nConnection: close\r\n\r\n' \
  "$port" "$size" >"$work/request"
cat "$work/body" >>"$work/request"

sleep 2
idle=$(rss_kb)
peak=$idle
senders=()
for _ in $(seq "$bodies"); do
  ( exec 3<>"/dev/tcp/127.0.0.1/$port"; cat "$work/request" >&3; cat <&3 >/dev/null ) 2>/dev/null &
  senders+=($!)
done
while kill -0 "${senders[@]}" 2>/dev/null; do
  now=$(rss_kb); [ "$now" -gt "$peak" ] && peak=$now
  sleep 0.05
done
wait "${senders[@]}" 2>/dev/null || true
sleep "$settle"
after=$(rss_kb)
kill -0 "$server" || { echo "dev_server_memory: tarnwell-dev ended" >&2; exit 1; }

echo "tarnwell-dev, $bodies bodies of $((size / 1024)) KiB nested $depth deep at once (RSS in MiB):"
awk -v idle="$idle" -v peak="$peak" -v after="$after" -v settle="$settle" 'BEGIN {
  printf "%-30s %8.1f\n", "idle before", idle / 1024
  printf "%-30s %8.1f\n", "peak", peak / 1024
  printf "%-30s %8.1f\n", settle " s after", after / 1024
  printf "%-30s %8.1f\n", "growth " settle " s after", (after - idle) / 1024
}'
if [ $((after - idle)) -gt "$bound_kb" ]; then
  echo "over the bound of $((bound_kb / 1024)) MiB"
  exit 1
fi
