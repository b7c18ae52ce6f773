// The PKCS#11 page's render and click times, measured inside the page (the same script in
// Chromium and in WebKitGTK). The page must show the window's first page, with the back end
// answering `get_configured_tools` for "cryptoki" with the list under test.
//
// Render: from the click on the side menu's "PKCS#11" entry until the tool menu shows its
// first entry and the form of the selected entry is built, and a frame with them has been
// painted; the page is left for the FIDO page between visits, so each visit builds it anew.
// Click: from a click on a shown tool entry until that entry is marked selected and its form
// is built, painted. Each figure is the median of its runs, in milliseconds.
async function measureToolPage(visits, clicks) {
  const TIMEOUT_MS = 600_000;
  const painted = () =>
    new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0))));
  const until = async (condition) => {
    const end = performance.now() + TIMEOUT_MS;
    while (!condition()) {
      if (performance.now() > end) throw new Error('the page did not show in time');
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
  };
  const median = (samples) => [...samples].sort((a, b) => a - b)[Math.floor(samples.length / 2)];
  const link = (title) => document.querySelector(`a[aria-label="${title}"]`);
  const forms = () => document.querySelectorAll('.interface-configuration');
  const formHeading = () =>
    Array.from(document.querySelectorAll('.interface-configuration__interface-name')).map((h) => h.textContent);
  // The cross-fade keeps the old page for 300 ms; a visit waits until only one page is left.
  const settled = () => until(() => document.querySelectorAll('.animation-wrapper > *').length <= 2 && forms().length === 1);

  await until(() => link('PKCS#11') !== null && link('FIDO') !== null);
  const render = [];
  for (let i = 0; i < visits; i++) {
    link('FIDO').click();
    await until(() => formHeading().join() === 'WebAuthn');
    await new Promise((resolve) => setTimeout(resolve, 400));
    const start = performance.now();
    link('PKCS#11').click();
    await until(() => document.querySelector('.tool-menu__item') !== null && formHeading().includes('Cryptoki'));
    await painted();
    render.push(performance.now() - start);
    await new Promise((resolve) => setTimeout(resolve, 400));
  }

  const click = [];
  for (let i = 0; i < clicks; i++) {
    await settled();
    await new Promise((resolve) => setTimeout(resolve, 400));
    const shown = Array.from(document.querySelectorAll('.tool-menu__item'));
    const target = shown.find((entry) => !entry.classList.contains('tool-menu__item--selected'));
    const before = forms()[0];
    const start = performance.now();
    target.click();
    await until(
      () =>
        target.isConnected &&
        target.classList.contains('tool-menu__item--selected') &&
        Array.from(forms()).some((form) => form !== before),
    );
    await painted();
    click.push(performance.now() - start);
  }
  return { render_ms: median(render), click_ms: median(click), entries: document.querySelectorAll('.tool-menu__item').length };
}
