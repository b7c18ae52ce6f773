#!/usr/bin/env bash
# The controller API under load, against nginx serving the identical reply as a static file
# (same content type) on another loopback port, in the same run. GET of a cryptoki configuration
# for a tool without its own entry (answered through the "Any" fallback), by wrk with 1, 16 and
# 64 keep-alive connections, and with a new connection per request.
#
# Usage: bench/controller_api.sh BUILD_DIR. Settings from the environment:
#   BENCH_DURATION  time per load and server, in whole seconds (default 10s), measured in runs
#     of BENCH_SLICE (default 1s) that take turns with the other server's
#   BENCH_SERVER_CPUS, BENCH_CLIENT_CPUS  CPU lists (taskset) for both servers and for wrk
#     (default: the first half of the CPUs for the servers, the rest for wrk); nginx gets one
#     worker process per server CPU.
set -euo pipefail

build_dir=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
duration=${BENCH_DURATION:-10s}
slice_length=${BENCH_SLICE:-1s}
slices=$(( ${duration%s} / ${slice_length%s} > 0 ? ${duration%s} / ${slice_length%s} : 1 ))
cpus=$(nproc)
half=$(( cpus / 2 > 0 ? cpus / 2 : 1 ))
server_cpus=${BENCH_SERVER_CPUS:-0-$(( half - 1 ))}
client_cpus=${BENCH_CLIENT_CPUS:-$(( half < cpus ? half : 0 ))-$(( cpus - 1 ))}
server_cpu_count=$(taskset -c "$server_cpus" nproc)
target='/cryptoki/configuration?tool=firefox'

for tool in nginx wrk taskset; do
  command -v "$tool" >/dev/null || { echo "controller_api: $tool is missing (make deps)" >&2; exit 1; }
done

work=$(mktemp -d)
chmod 755 "$work"  # nginx's workers run as an unprivileged user when started as root
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

wait_for_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "controller_api: nothing listens on port $1" >&2
  exit 1
}

# The controller API, with HOME in the scratch folder.
mkdir -p "$work/home" "$work/nginx/www/cryptoki"
HOME="$work/home" taskset -c "$server_cpus" "$build_dir/bench/tarnwell_bench_controller_api" \
  "$work/nginx/www/cryptoki/configuration" "$target" >"$work/api.out" &
pids+=($!)
for _ in $(seq 200); do grep -q '^spare_port=' "$work/api.out" && break; sleep 0.05; done
api_port=$(sed -n 's/^port=//p' "$work/api.out")
nginx_port=$(sed -n 's/^spare_port=//p' "$work/api.out")
[ -n "$api_port" ] && [ -n "$nginx_port" ] || { echo "controller_api: the API did not start" >&2; exit 1; }
chmod -R a+rX "$work/nginx"

cat >"$work/nginx/nginx.conf" <<CONF
worker_processes $server_cpu_count;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { }
  default_type application/json;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/nginx/www;
  }
}
CONF
taskset -c "$server_cpus" nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" \
  -e "$work/nginx/error.log" -g 'daemon off;' &
pids+=($!)
wait_for_port "$api_port"
wait_for_port "$nginx_port"

# One wrk run; appends "requests duration_us errors q1,...,q1000" to FILE (qK: the K/10 % latency
# percentile in microseconds).
measure() {
  local file=$1 port=$2 connections=$3 threads=$4 length=$5
  shift 5
  taskset -c "$client_cpus" wrk -t"$threads" -c"$connections" -d"$length" \
    -s "$here/controller_api/report.lua" "$@" "http://127.0.0.1:$port$target" |
    sed -n 's/^RESULT //p' >>"$file"
}

# The runs of FILE as one: "requests/s p50 p99 errors". Each run's percentiles stand for its
# requests in equal parts, so the pooled percentiles are those of all its requests.
pooled() {
  local totals
  totals=$(awk '{ r += $1; d += $2; e += $3 } END { printf "%d %d %d", r, d, e }' "$1")
  awk '{ n = split($4, q, ","); for (i = 1; i <= n; i++) print q[i], $1 / n }' "$1" | sort -n |
    awk -v totals="$totals" '
      BEGIN { split(totals, t, " ") }
      { seen += $2
        if (!p50 && seen >= t[1] * 0.50) p50 = $1
        if (!p99 && seen >= t[1] * 0.99) p99 = $1 }
      END { printf "%.0f %d %d %d\n", t[1] / (t[2] / 1e6), p50, p99, t[3] }'
}

# CPU time stolen by the hypervisor so far, in clock ticks, all CPUs together.
stolen_ticks() { awk '/^cpu / { print $9 }' /proc/stat; }

rows=("1 keep-alive connection|1|1|"
      "16 keep-alive connections|16|4|"
      "64 keep-alive connections|64|8|"
      "16 connections, new per request|16|4|Connection: close")
results=()
for row in "${rows[@]}"; do
  IFS='|' read -r label connections threads header <<<"$row"
  extra=()
  [ -n "$header" ] && extra=(-H "$header")
  # A short warm-up so that both servers have started their workers.
  measure /dev/null "$api_port" "$connections" "$threads" 1s "${extra[@]}"
  measure /dev/null "$nginx_port" "$connections" "$threads" 1s "${extra[@]}"
  # Short runs in turn (ABBA...), so that both servers meet the same spells of a busy or
  # stolen CPU, which on a shared machine set the p99 more than either server does.
  : >"$work/api.runs"; : >"$work/nginx.runs"
  stolen_before=$(stolen_ticks); started=$(date +%s.%N)
  for ((slice = 0; slice < slices; slice++)); do
    order=("$work/api.runs $api_port" "$work/nginx.runs $nginx_port")
    (( slice % 2 )) && order=("${order[1]}" "${order[0]}")
    for pair in "${order[@]}"; do
      read -r file port <<<"$pair"
      measure "$file" "$port" "$connections" "$threads" "$slice_length" "${extra[@]}"
    done
  done
  stolen=$(awk -v s="$(( $(stolen_ticks) - stolen_before ))" -v t="$(date +%s.%N)" \
    -v t0="$started" -v hz="$(getconf CLK_TCK)" -v cpus="$cpus" \
    'BEGIN { printf "%.1f", 100 * s / (hz * (t - t0) * cpus) }')
  results+=("$label|$(pooled "$work/api.runs")|$(pooled "$work/nginx.runs")|$stolen")
done

echo "Controller API against nginx ($server_cpu_count worker processes), same reply, same run."
echo "Servers on CPUs $server_cpus, wrk on CPUs $client_cpus; per load and server $slices runs of"
echo "$slice_length, in turn with the other server's, pooled; latencies in ms; stolen: the share of"
echo "CPU time the hypervisor took meanwhile."
printf '%s\n' "${results[@]}" | awk -F'|' '
  function ms(us) { return sprintf("%.3f", us / 1000) }
  BEGIN {
    printf "%-33s %-9s %10s %9s %9s %7s %11s %9s %7s\n", "load", "server", "req/s", "p50", "p99",
           "errors", "req/s ratio", "p99 ratio", "stolen"
  }
  {
    split($2, a, " "); split($3, n, " ")
    printf "%-33s %-9s %10d %9s %9s %7d %11.2f %9.2f %6s%%\n", $1, "tarnwell", a[1], ms(a[2]),
           ms(a[3]), a[4], a[1] / n[1], (n[3] > 0 ? a[3] / n[3] : 0), $4
    printf "%-33s %-9s %10d %9s %9s %7d\n", "", "nginx", n[1], ms(n[2]), ms(n[3]), n[4]
  }'
