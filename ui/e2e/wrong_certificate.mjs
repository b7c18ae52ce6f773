// The wrong-certificate attempt of the browser check, on a form whose host already has its
// certificate stored: a file without a certificate is refused, and a certificate that does not
// sign the host's gives the reason, while the stored file stays as it was (the caller compares
// its bytes afterwards). Nothing is applied. Saves each state as browser-<state>.png under
// `screenshots` at the window's size, 550 × 400.
import { nextReply, STEP_TIMEOUT_MS } from './invoke_reply.mjs';

function expectThat(what, condition, shown) {
  if (!condition) throw new Error(`${what}: got ${JSON.stringify(shown)}`);
}

// Chooses `path` in the page's file prompt and waits for the check of that file.
async function chooseFile(page, path) {
  page.removeAllListeners('dialog');
  page.on('dialog', (dialog) => {
    if (dialog.type() === 'prompt') void dialog.accept(path);
    else void dialog.dismiss();
  });
  const checked = nextReply(page, 'check_certificate_file');
  await page.getByRole('button', { name: /^Communicator Cert/ }).click();
  return checked;
}

// The reason under the field `field` once it holds `text`.
async function reasonUnder(page, field, text) {
  const reason = page.locator(`.interface-configuration__reason--${field} .field-reason`, { hasText: text });
  await reason.waitFor({ timeout: STEP_TIMEOUT_MS });
  return (await reason.textContent()) ?? '';
}

// Closes every notification, so that the next state is seen alone and the form is not covered.
async function closeNotifications(page) {
  for (const close of await page.locator('.Toastify__close-button').all()) {
    await close.click().catch(() => undefined);
  }
  await page.waitForFunction(() => document.querySelectorAll('.Toastify__toast').length === 0, null, {
    timeout: STEP_TIMEOUT_MS,
  });
}

export async function tryWrongCertificates(page, { host, garbage, wrong, screenshots }) {
  await page.setViewportSize({ width: 550, height: 400 });
  const button = page.getByRole('button', { name: /^Communicator Cert/ });
  const shot = async (name) => {
    if (screenshots) await page.screenshot({ path: `${screenshots}/browser-${name}.png` });
  };

  await closeNotifications(page);
  const refused = await chooseFile(page, garbage);
  expectThat('the check of a file without a certificate', refused.err === 'This file holds no certificate', refused);
  await reasonUnder(page, 'certificate', 'This file holds no certificate');
  const label = await button.textContent();
  expectThat('the button after a refused file', label?.startsWith('(stored)'), label);
  await shot('garbage-refused');
  await closeNotifications(page);

  const groups = nextReply(page, 'get_groups');
  const accepted = await chooseFile(page, wrong);
  expectThat('the check of a wrong but readable certificate', 'ok' in accepted, accepted);
  const fetched = await groups;
  // The second communicator's CA has the same name as the first's, but its own key.
  const reason =
    'The host\'s certificate is signed by "CN=Tarnwell end-to-end CA", but not with the key of the chosen ' +
    'certificate of that name; choose the certificate of "CN=Tarnwell end-to-end CA" that signed it (a newer or an older one).';
  expectThat('the fetch with the wrong certificate', fetched.err === `Could not get groups\n${reason}`, fetched);
  const text = await reasonUnder(page, 'group', `Failed to fetch groups from "${host}"`);
  expectThat('the reason under the group box', text.includes(reason), text);
  await page.getByText('Groups not loaded').first().waitFor();
  await page.getByRole('button', { name: 'Retry loading groups' }).waitFor();
  await shot('wrong-certificate');
  await closeNotifications(page);
  await shot('wrong-certificate-form');
  console.log('configure_tool: a file without a certificate and a wrong certificate were refused');
}
