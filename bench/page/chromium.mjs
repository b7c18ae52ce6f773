// The PKCS#11 page's render and click times in Chromium (Debian's, through playwright-core) at
// 550 × 400, with 10,000 and 100,000 tools against 3 in the same run.
//
//   node chromium.mjs UI_DIR
//
// UI_DIR is the built front end (ui/dist; its node_modules give playwright-core). The page is
// served with a stand-in back end on a port of its own, so only the page's own cost is measured;
// every back-end call per visit is counted.
import { accessSync, constants, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { answer, toolCounts } from './fake_backend.mjs';
import { report } from './report.mjs';

const [uiDirectory] = process.argv.slice(2);
if (!uiDirectory) {
  console.error('usage: chromium.mjs UI_DIR');
  process.exit(2);
}
const require = createRequire(resolve(uiDirectory, '..', 'package.json'));
const { chromium } = require('playwright-core');
const MEASURE = readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'measure.js'), 'utf8');
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff' };

function findChromium() {
  for (const candidate of ['/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

// Serves the built page (any other path gets index.html, as the app's scheme does) and
// answers /invoke for a list of `tools.count` tools.
function serve(tools) {
  const server = createServer((request, response) => {
    if (request.method === 'POST' && request.url === '/invoke') {
      let body = '';
      request.on('data', (chunk) => (body += chunk));
      request.on('end', () => {
        const { cmd, args } = JSON.parse(body);
        response.setHeader('Content-Type', 'application/json');
        response.end(JSON.stringify({ ok: answer(tools, cmd, args) }));
      });
      return;
    }
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    let file = join(uiDirectory, path);
    let content;
    try {
      content = readFileSync(file);
    } catch {
      file = join(uiDirectory, 'index.html');
      content = readFileSync(file);
    }
    response.setHeader('Content-Type', TYPES[extname(file)] ?? 'application/octet-stream');
    response.end(content);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const executablePath = findChromium();
if (!executablePath) {
  console.error('page bench: no chromium (Debian package "chromium")');
  process.exit(2);
}
const args = ['--disable-gpu', '--disable-background-networking', '--no-first-run', '--disable-sync'];
if (process.getuid?.() === 0) args.push('--no-sandbox');
const browser = await chromium.launch({ executablePath, args, headless: true });
const results = [];
try {
  for (const count of toolCounts()) {
    const tools = { count, calls: new Map() };
    const server = await serve(tools);
    const page = await browser.newPage({ viewport: { width: 550, height: 400 } });
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const visits = 5;
    const measured = await page.evaluate(`(${MEASURE})(${visits}, 9)`);
    results.push({ count, ...measured, calls: Object.fromEntries(tools.calls), visits });
    await page.close();
    server.close();
  }
} finally {
  await browser.close();
}
process.exit(report('Chromium', results) ? 0 : 1);
