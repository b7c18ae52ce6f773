// Browser check against the running dev back end (tarnwell-dev), which serves
// the built page and its /invoke endpoint:
//   TARNWELL_DEV_URL=http://127.0.0.1:11116 TARNWELL_E2E_HOST=<communicator host> \
//   TARNWELL_E2E_CERT=/path/to/host.pem node e2e/configure_tool.mjs
// Opens the window's page at 550 x 400, looks at each page, then on /cryptoki
// adds and selects the tool "firefox", sets host, certificate and the first
// group, applies, and waits for "Configuration saved"; a second, long tool
// name is added and removed again through its confirmation. Every page and
// state is saved as a PNG (chromium-*.png in TARNWELL_E2E_SCREENSHOTS, by
// default build/e2e-screenshots) and checked with axe-core: a serious or
// critical violation fails the run.
// With TARNWELL_E2E_WRONG_CERT and TARNWELL_E2E_GARBAGE_CERT set, it then
// tries both files on the same form without applying (wrong_certificate.mjs).
// Uses the system's Chromium; never downloads a browser.
import { accessSync, constants, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { nextReply, STEP_TIMEOUT_MS } from './invoke_reply.mjs';
import { tryWrongCertificates } from './wrong_certificate.mjs';

const TOOL = 'firefox';
const LONG_TOOL = 'a-very-long-tool-name-for-the-menu';
const WINDOW = { width: 550, height: 400 };
const SCREENSHOTS =
  process.env.TARNWELL_E2E_SCREENSHOTS ??
  join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'build', 'e2e-screenshots');
const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');
const OVERALL_TIMEOUT_MS = 120_000;

function fail(message, code = 1) {
  console.error(`configure_tool: ${message}`);
  process.exit(code);
}

function findChromium() {
  const dirs = (process.env.PATH ?? '').split(delimiter).filter(Boolean);
  for (const dir of [...dirs, '/usr/bin']) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(dir, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

const baseUrl = process.env.TARNWELL_DEV_URL;
const host = process.env.TARNWELL_E2E_HOST;
const certificate = process.env.TARNWELL_E2E_CERT;
// Optional: a certificate that does not sign the host's, a file without any, and where to save
// the screenshots of what the page shows for them.
const wrongCertificate = process.env.TARNWELL_E2E_WRONG_CERT;
const garbageFile = process.env.TARNWELL_E2E_GARBAGE_CERT;
const screenshots = process.env.TARNWELL_E2E_SCREENSHOTS;
if (!baseUrl || !host || !certificate) {
  fail('set TARNWELL_DEV_URL, TARNWELL_E2E_HOST and TARNWELL_E2E_CERT', 2);
}
const executablePath = findChromium();
if (!executablePath) fail('no chromium found on PATH (Debian package "chromium")', 2);

const args = [
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-sync',
];
if (process.getuid?.() === 0) args.push('--no-sandbox');

// Answers of one command, read from the dev endpoint's {"ok"} / {"err"} replies.
function invokeReply(page, cmd) {
  const reply = nextReply(page, cmd).then((body) => {
    if ('err' in body) throw new Error(`${cmd} failed: ${body.err}`);
    return body.ok;
  });
  reply.catch(() => undefined);
  return reply;
}

// While two forms cross-fade, every control exists twice; wait for one.
async function singleForm(page) {
  await page.waitForFunction(() => document.querySelectorAll('.interface-configuration__form').length === 1, null, {
    timeout: STEP_TIMEOUT_MS,
  });
}

// Nothing moving: no cross-fade, no notification sliding in or out.
async function settled(page) {
  await singleForm(page);
  await page.waitForFunction(
    () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
    null,
    { timeout: STEP_TIMEOUT_MS },
  );
}

// The page as it is now: a screenshot, and axe-core's serious and critical findings.
async function look(page, name) {
  await settled(page);
  mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: join(SCREENSHOTS, `chromium-${name}.png`) });
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ content: AXE_SOURCE });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
  if (violations.length > 0) throw new Error(`axe on ${name}: ${violations.join('; ')}`);
  console.log(`configure_tool: ${name}: no serious or critical accessibility violation`);
}

// The hint that the element at `selector` shows once the pointer rests on it, or null.
async function hintOf(page, selector) {
  await page.mouse.move(0, 0);
  // The last hint goes when the pointer leaves; on a slow machine it may still be in the page,
  // and would be read as this one's.
  const hint = page.getByRole('tooltip');
  await hint.waitFor({ state: 'detached' });
  await page.locator(selector).hover({ force: true });
  try {
    await hint.waitFor({ timeout: 3000 });
  } catch {
    return null;
  }
  const text = await hint.textContent();
  await page.mouse.move(0, 0);
  return text;
}

async function openPage(page, title, heading) {
  await page.locator(`.menu__menu-item[aria-label="${title}"]`).click();
  await page.waitForFunction(
    (text) => {
      const forms = document.querySelectorAll('.interface-configuration__form');
      return forms.length === 1 && forms[0].querySelector('h2')?.textContent === text;
    },
    heading,
    { timeout: STEP_TIMEOUT_MS },
  );
}

async function run(page) {
  await page.goto(new URL('/', baseUrl).href);
  await page.waitForFunction(() => document.querySelector('h2')?.textContent === 'WebAuthn');
  await look(page, 'webauthn-empty');
  // The disabled host box explains itself, in the page's own hint.
  const reason = await hintOf(page, '.host-select__wrapper');
  if (reason !== 'Switch the interface on first') throw new Error(`the disabled host box says "${reason}"`);
  await openPage(page, 'PC/SC', 'PC/SC');
  await look(page, 'pcsc-empty');
  // A long host name is cut in the middle in the narrow box; the group box says what it waits for.
  await page.locator('.enable-switch').click();
  await page.getByLabel('Communicator Host').click();
  await page.getByRole('option', { name: 'communicator.tarnwell.dev', exact: true }).click();
  const waiting = await hintOf(page, '.group-select__hint');
  if (waiting !== "Choose the communicator's certificate first") throw new Error(`the group box says "${waiting}"`);
  await look(page, 'pcsc-long-host');

  const tools = invokeReply(page, 'get_configured_tools');
  await openPage(page, 'PKCS#11', 'Cryptoki');
  await tools;
  await singleForm(page);
  await look(page, 'cryptoki-empty');
  const hostMenu = page.getByLabel('Communicator Host');
  await hostMenu.click();
  await page.getByRole('option').first().waitFor();
  await look(page, 'cryptoki-host-menu');
  await page.keyboard.press('Escape');

  const toolEntry = page.locator('.tool-menu__item', { hasText: new RegExp(`^${TOOL}$`) });
  if ((await toolEntry.count()) > 0) {
    // Left by an earlier run: drop it, or an unchanged Apply would send nothing.
    console.log(`configure_tool: "${TOOL}" is already stored; removing it first`);
    const loadedOld = invokeReply(page, 'get_interface_configuration');
    await toolEntry.click();
    await loadedOld;
    await singleForm(page);
    const removed = invokeReply(page, 'remove_interface_configuration');
    await page.locator('body').press('Delete');
    await page.getByRole('alertdialog').getByRole('button', { name: 'Remove' }).click();
    await removed;
    await toolEntry.waitFor({ state: 'detached' });
    await singleForm(page);
  }
  await page.getByRole('link', { name: 'Add tool' }).click();
  const field = page.getByRole('textbox', { name: 'New tool' });
  await field.waitFor();
  await look(page, 'cryptoki-new-tool-field');
  const loaded = invokeReply(page, 'get_interface_configuration');
  await field.pressSequentially(TOOL);
  await field.press('Enter');
  await toolEntry.waitFor();
  // A new tool is selected at once and marked until it is applied.
  await loaded;
  await singleForm(page);
  if (!(await toolEntry.evaluate((e) => e.classList.contains('tool-menu__item--selected')))) {
    throw new Error(`"${TOOL}" is not selected after adding it`);
  }
  await page.locator('.tool-menu__unsaved').waitFor();
  // Let replies that follow the load (certificate check, groups) land first.
  await page.waitForLoadState('networkidle');

  const hostBox = page.getByLabel('Communicator Host');
  await hostBox.click();
  await hostBox.pressSequentially(host);
  const create = page.getByRole('option', { name: `Create "${host}"`, exact: true });
  const existing = page.getByRole('option', { name: host, exact: true });
  await create.or(existing).first().waitFor();
  if (await create.isVisible()) await create.click();
  else await existing.click();

  page.on('dialog', (dialog) => {
    if (dialog.type() === 'prompt') void dialog.accept(certificate);
    else void dialog.dismiss();
  });
  // The file is checked and used for the fetch; it is stored only by Apply.
  const checked = invokeReply(page, 'check_certificate_file');
  const groups = invokeReply(page, 'get_groups');
  await page.getByRole('button', { name: /^Communicator Cert/ }).click();
  await checked;
  const list = await groups;
  if (!Array.isArray(list) || list.length === 0) throw new Error(`no groups listed for ${host}`);

  await page.getByLabel('Group', { exact: true }).click();
  await page.getByRole('option').first().waitFor();
  await look(page, 'cryptoki-group-menu');
  await page.getByRole('option').first().click();
  await look(page, 'cryptoki-firefox-filled');

  const stored = invokeReply(page, 'store_communicator_certificate');
  const saved = invokeReply(page, 'set_interface_configuration');
  await page.getByRole('button', { name: 'Apply' }).click();
  await stored;
  // The outcome: a notification, or a reason under a field.
  const toast = page.locator('.Toastify__toast, .field-reason', {
    hasText: /Configuration saved|Failed to save configuration|is not set|Missing certificate/,
  });
  await Promise.race([saved, toast.first().waitFor({ timeout: STEP_TIMEOUT_MS })]);
  await toast.first().waitFor({ timeout: STEP_TIMEOUT_MS });
  const text = (await toast.first().textContent()) ?? '';
  if (!text.includes('Configuration saved')) throw new Error(`Apply answered "${text}"`);
  await look(page, 'cryptoki-firefox-notified');
  if ((await page.locator('.tool-menu__unsaved').count()) !== 0) throw new Error(`"${TOOL}" is still marked after Apply`);

  if (wrongCertificate && garbageFile) {
    await tryWrongCertificates(page, { host, garbage: garbageFile, wrong: wrongCertificate, screenshots });
  }

  // A long name is cut in the middle and shown whole while the pointer rests on it; its remove
  // control asks first, naming it.
  await page.getByRole('link', { name: 'Add tool' }).click();
  await field.pressSequentially(LONG_TOOL);
  await field.press('Enter');
  const longEntry = page.getByRole('link', { name: LONG_TOOL, exact: true });
  await longEntry.waitFor();
  await longEntry.hover();
  await page.locator('.tool-menu__peek', { hasText: LONG_TOOL }).waitFor();
  await look(page, 'cryptoki-long-tool');
  await page.getByRole('button', { name: `Remove ${LONG_TOOL}` }).click();
  const confirmation = page.getByRole('alertdialog');
  await confirmation.waitFor();
  if (!((await confirmation.textContent()) ?? '').includes(LONG_TOOL)) throw new Error('the confirmation does not name the tool');
  await look(page, 'cryptoki-remove-confirmation');
  await confirmation.getByRole('button', { name: 'Remove' }).click();
  await longEntry.waitFor({ state: 'detached' });
  await look(page, 'cryptoki-removed');

}

const userDataDir = mkdtempSync(join(tmpdir(), 'tarnwell-e2e-'));
const guard = setTimeout(() => fail(`no result within ${OVERALL_TIMEOUT_MS / 1000} s`), OVERALL_TIMEOUT_MS);
let context;
let code = 0;
const pageErrors = [];
try {
  // The page's own policy would refuse the injected axe-core script.
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath,
    headless: true,
    args,
    viewport: WINDOW,
    bypassCSP: true,
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  page.on('pageerror', (error) => pageErrors.push(String(error)));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(message.text());
  });
  await run(page);
  console.log(`configure_tool: "${TOOL}" configured for ${host}: Configuration saved`);
} catch (error) {
  code = 1;
  console.error(`configure_tool: ${error instanceof Error ? error.message : String(error)}`);
  for (const line of pageErrors) console.error(`configure_tool: page: ${line}`);
} finally {
  clearTimeout(guard);
  await context?.close().catch(() => undefined);
  rmSync(userDataDir, { recursive: true, force: true });
}
process.exit(code);
