-- Prints one machine-readable line after a wrk run: the requests, the run's length in
-- microseconds, the errors (socket errors and non-2xx replies), and the latency percentiles from
-- 0.1 % to 100 % in steps of 0.1 %, in microseconds, comma-separated.
done = function(summary, latency, requests)
  local errors = summary.errors.connect + summary.errors.read + summary.errors.write +
                 summary.errors.status + summary.errors.timeout
  local percentiles = {}
  for i = 1, 1000 do percentiles[i] = latency:percentile(i / 10) end
  io.write(string.format("RESULT %d %d %d %s\n", summary.requests, summary.duration, errors,
    table.concat(percentiles, ",")))
end
