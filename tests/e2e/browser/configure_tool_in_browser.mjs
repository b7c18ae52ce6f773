// A user configures PKCS#11 for "firefox" in a real browser against tarnwell-dev, and the
// adapter's request to the controller API then gets that configuration.
//
//   node configure_tool_in_browser.mjs COMMUNICATOR DEV_SERVER UI_DIR BROWSER_SCRIPT
//
// COMMUNICATOR is tarnwell-test-communicator, DEV_SERVER tarnwell-dev, UI_DIR the built front
// end, BROWSER_SCRIPT ui/e2e/configure_tool.mjs. Everything runs in a temporary HOME that is
// removed afterwards; tarnwell-dev binds the controller API's port 11115 besides its own.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';

const DEADLINE_MS = 30_000;
const BROWSER_DEADLINE_MS = 150_000;
const CONTROLLER_API = 'http://127.0.0.1:11115';
// The first authentication group that tarnwell-test-communicator serves (served_groups.hpp):
// the group box lists it first, and the browser script picks the first entry.
const FIRST_GROUP_ID = [0x00, 0x17, 0xe4, 0xc9, 0xa0, 0x5b, 0x3d, 0x82, 0xf6, 0xe1, 0x47, 0x9a, 0xc2, 0x0b, 0x5d, 0x6e];

const [communicatorProgram, devServer, uiDirectory, browserScript] = process.argv.slice(2);
if (!browserScript) {
  console.error('usage: configure_tool_in_browser.mjs COMMUNICATOR DEV_SERVER UI_DIR BROWSER_SCRIPT');
  process.exit(2);
}

const children = [];

// Starts a program with its output kept, so that a failure can show it.
function start(name, command, args, options = {}) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  const record = { name, child, output: '', exited: null };
  child.stdout.on('data', (data) => (record.output += data));
  child.stderr.on('data', (data) => (record.output += data));
  child.on('exit', (code, signal) => (record.exited = signal ?? code));
  child.on('error', (error) => {
    record.output += String(error);
    record.exited ??= 'error';
  });
  children.push(record);
  return record;
}

async function waitFor(what, condition, deadlineMs = DEADLINE_MS) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function get(url) {
  try {
    const response = await fetch(url);
    return { status: response.status, body: await response.text() };
  } catch {
    return null;
  }
}

function alive(record) {
  if (record.exited !== null) throw new Error(`${record.name} ended (${record.exited}):\n${record.output}`);
  return true;
}

function expectEqual(what, actual, expected) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: got ${a}, expected ${e}`);
}

async function stopAll() {
  for (const record of children.reverse()) {
    if (record.exited !== null) continue;
    const ended = new Promise((resolve) => record.child.once('exit', resolve));
    record.child.kill('SIGTERM');
    const timer = setTimeout(() => record.child.kill('SIGKILL'), 5_000);
    await ended;
    clearTimeout(timer);
  }
}

async function run(root) {
  if (!existsSync(join(uiDirectory, 'index.html'))) throw new Error(`no built front end in ${uiDirectory}`);
  const home = join(root, 'home');
  mkdirSync(home);
  const caCertificate = join(root, 'communicator-ca.pem');

  const communicator = start('tarnwell-test-communicator', communicatorProgram, [caCertificate]);
  const host = await waitFor('the communicator address', () => alive(communicator) && communicator.output.match(/^(\S+)\n/)?.[1]);
  // A second communicator's CA, which signs nothing of the first one's, and a file that holds
  // no certificate: the user tries both after the right one is stored.
  const wrongCertificate = join(root, 'wrong-ca.pem');
  const other = start('second tarnwell-test-communicator', communicatorProgram, [wrongCertificate]);
  await waitFor('the second communicator', () => alive(other) && /^\S+\n/.test(other.output));
  const garbageFile = join(root, 'garbage.pem');
  writeFileSync(garbageFile, 'This is not a certificate.\n');

  const port = await freePort();
  const server = start('tarnwell-dev', devServer, ['--port', String(port), '--ui', uiDirectory], {
    env: { ...process.env, HOME: home },
  });
  const pageUrl = `http://127.0.0.1:${port}`;
  await waitFor('tarnwell-dev', async () => alive(server) && (await get(`${pageUrl}/`))?.status === 200);
  // Nothing is stored yet, so the API is up once it answers at all.
  await waitFor('the controller API', async () => alive(server) && (await get(`${CONTROLLER_API}/cryptoki/configuration`)) !== null);

  const browser = start('configure_tool.mjs', process.execPath, [browserScript], {
    cwd: dirname(dirname(browserScript)),
    env: {
      ...process.env,
      TARNWELL_DEV_URL: pageUrl,
      TARNWELL_E2E_HOST: host,
      TARNWELL_E2E_CERT: caCertificate,
      TARNWELL_E2E_WRONG_CERT: wrongCertificate,
      TARNWELL_E2E_GARBAGE_CERT: garbageFile,
    },
  });
  await waitFor('the browser script', () => browser.exited !== null, BROWSER_DEADLINE_MS);
  process.stdout.write(browser.output);
  if (browser.exited !== 0) throw new Error(`the browser script failed (${browser.exited})`);

  const stored = join(home, '.tarnwell', 'certificates', `${host.replaceAll('.', '_')}_certificate.pem`);
  const reply = await get(`${CONTROLLER_API}/cryptoki/configuration?tool=firefox`);
  expectEqual('GET /cryptoki/configuration?tool=firefox status', reply?.status, 200);
  expectEqual('GET /cryptoki/configuration?tool=firefox', JSON.parse(reply.body), {
    communicator_hostname: host,
    communicator_certificate_path: stored,
    group_id: FIRST_GROUP_ID,
  });
  // Byte for byte the file applied, whatever was tried after it.
  expectEqual('the stored certificate is the applied file', readFileSync(stored).equals(readFileSync(caCertificate)), true);
  // Only "firefox" was configured: no "Any" entry answers for other tools.
  expectEqual('GET /cryptoki/configuration?tool=other', await get(`${CONTROLLER_API}/cryptoki/configuration?tool=other`), {
    status: 404,
    body: 'No configuration found',
  });
  alive(server);
}

const root = mkdtempSync(join(tmpdir(), 'tarnwell-browser-e2e-'));
let code = 0;
try {
  await run(root);
  console.log('configure_tool_in_browser: the controller API serves what was configured in the browser');
} catch (error) {
  code = 1;
  console.error(`configure_tool_in_browser: ${error instanceof Error ? error.message : String(error)}`);
  for (const record of children) console.error(`--- ${record.name}:\n${record.output}`);
} finally {
  await stopAll();
  rmSync(root, { recursive: true, force: true });
}
process.exit(code);
