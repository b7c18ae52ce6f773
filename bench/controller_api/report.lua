-- Prints one machine-readable line after a wrk run:
-- requests/s, p50 and p99 latency in microseconds, and the error count (socket errors and
-- non-2xx replies).
done = function(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write +
                 summary.errors.status + summary.errors.timeout
  io.write(string.format("RESULT %.0f %d %d %d\n",
    summary.requests / (summary.duration / 1e6),
    latency:percentile(50), latency:percentile(99), errors))
end
