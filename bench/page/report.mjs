// The page bench's table: each tool count against the 3-tool page of the same run. Also run as
//   node report.mjs ENGINE FILE
// with FILE holding one JSON result a line, as the WebKitGTK bench prints them.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// 10,000 tools shown within 300 ms of 3 tools and a click answered within 50 ms of it;
// 100,000 tools both within 1 s.
const LIMITS = { 10000: { render: 300, click: 50 }, 100000: { render: 1000, click: 1000 } };

const column = (value, width, digits = 1) =>
  (typeof value === 'number' && digits > 0 ? value.toFixed(digits) : String(value)).padStart(width);

// Prints the table; true when every target is met.
export function report(engine, results) {
  const base = results.find((r) => r.count === 3);
  if (!base) {
    console.log(`page with many tools, ${engine}: no 3-tool baseline`);
    return false;
  }
  let met = results.length > 1;
  console.log(`page with many tools, ${engine} at 550 × 400: medians against 3 tools in the same run`);
  console.log(
    `${'tools'.padStart(8)} ${'render ms'.padStart(10)} ${'+ms'.padStart(8)} ${'ratio'.padStart(6)} ` +
      `${'click ms'.padStart(9)} ${'+ms'.padStart(7)} ${'ratio'.padStart(6)} ${'drawn'.padStart(6)} ` +
      `${'calls'.padStart(5)}  target`,
  );
  for (const r of results) {
    const limit = LIMITS[r.count];
    const renderGap = r.render_ms - base.render_ms;
    const clickGap = r.click_ms - base.click_ms;
    const ok = !limit || (renderGap <= limit.render && clickGap <= limit.click);
    met &&= ok;
    // The back end is asked as often whatever the count: once a visit for the tools.
    const calls = Object.values(r.calls).reduce((a, b) => a + b, 0);
    console.log(
      `${column(r.count, 8, 0)} ${column(r.render_ms, 10)} ${column(renderGap, 8)} ` +
        `${column(r.render_ms / base.render_ms, 6, 2)} ${column(r.click_ms, 9)} ${column(clickGap, 7)} ` +
        `${column(r.click_ms / base.click_ms, 6, 2)} ${column(r.entries, 6, 0)} ${column(calls, 5, 0)}  ` +
        (limit ? `+${limit.render} / +${limit.click} ms: ${ok ? 'met' : 'missed'}` : 'baseline'),
    );
  }
  return met;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [engine, file] = process.argv.slice(2);
  const results = readFileSync(file, 'utf8')
    .split('\n')
    // The session's accessibility bus may write lines of its own.
    .filter((line) => line.startsWith('{'))
    .map((line) => JSON.parse(line));
  process.exit(report(engine, results) ? 0 : 1);
}
