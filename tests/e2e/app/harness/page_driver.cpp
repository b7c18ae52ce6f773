/*
 * Turns a step of page script into one evaluation in the web view, by putting a shared set of
 * JavaScript helpers in front of it. The helpers poll the DOM until a wanted state appears, and
 * build a click as the whole run of pointer and mouse events on the element found at the target's
 * centre. start hands the script over and returns a shared Evaluation; run adds a main loop wait
 * until that is done, then passes on its result. A helper that waits in vain throws inside the
 * page, so its message comes back as the result's error.
 */
#include "e2e/app/harness/page_driver.hpp"

namespace tarnwell::testing::e2e {
namespace {

// Prepended to every step. Events are dispatched on whatever element is at the target's centre,
// so a control that an overlay covers cannot be clicked, as for a user.
constexpr std::string_view kHelpers = R"js(
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function waitFor(what, fn, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = fn();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await sleep(20);
  }
}
async function form() {
  return waitFor('a single configuration form', () => {
    const forms = document.querySelectorAll('.interface-configuration__form');
    return forms.length === 1 ? forms[0] : null;
  });
}
// The element a click at el's centre reaches, once that is el or inside it. A notification in
// the way is clicked away, which closes it.
async function target(el, what) {
  return waitFor(what + ' to be clickable', () => {
    if (!el.isConnected || el.disabled || el.closest('[aria-disabled="true"]')) return null;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return null;
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    const hit = document.elementFromPoint(x, y);
    if (hit && (hit === el || el.contains(hit))) return { hit, x, y };
    const toast = hit && hit.closest('.Toastify__toast');
    if (toast) toast.click();
    return null;
  }, 8000);
}
function pointer(hit, type, x, y) {
  const init = { bubbles: true, cancelable: true, composed: true, view: window, button: 0,
                 buttons: type.endsWith('down') ? 1 : 0, clientX: x, clientY: y };
  const Event = type.startsWith('pointer') ? PointerEvent : MouseEvent;
  return hit.dispatchEvent(new Event(type, init));
}
async function click(el, what) {
  if (!el) throw new Error('no ' + what);
  const { hit, x, y } = await target(el, what);
  for (const type of ['pointerover', 'mouseover', 'pointermove', 'mousemove', 'pointerdown']) {
    pointer(hit, type, x, y);
  }
  // A pressed button moves the focus, unless the page keeps it where it is.
  if (pointer(hit, 'mousedown', x, y)) {
    const focusable = hit.closest('input, button, a[href], [tabindex]');
    // As after a real click, no focus ring: a script's focus() would otherwise draw one.
    if (focusable) focusable.focus({ focusVisible: false });
    else if (document.activeElement) document.activeElement.blur();
  }
  for (const type of ['pointerup', 'mouseup', 'click']) pointer(hit, type, x, y);
  await sleep(0);
}
function type(input, text) {
  input.focus();
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
  setter.call(input, input.value + text);
  input.dispatchEvent(new InputEvent('input', { bubbles: true, data: text, inputType: 'insertText' }));
}
// Enter in a single-line field of a form submits it, as the browser's implicit submission does.
function key(el, name) {
  const init = { key: name, code: name, bubbles: true, cancelable: true, composed: true };
  const proceed = el.dispatchEvent(new KeyboardEvent('keydown', init));
  if (proceed && name === 'Enter' && el instanceof HTMLInputElement && el.form) el.form.requestSubmit();
  el.dispatchEvent(new KeyboardEvent('keyup', init));
}
function control(label) {
  const f = document.querySelector('.interface-configuration__form');
  const found = [...f.querySelectorAll('label')].find((l) => l.textContent.trim() === label);
  if (!found) throw new Error('no label ' + label);
  return document.getElementById(found.htmlFor);
}
async function chooseOption(text) {
  const option = await waitFor('the entry ' + text, () =>
    [...document.querySelectorAll('[role="option"]')].find((o) => o.textContent === text));
  await click(option, 'the entry ' + text);
}
)js";

}  // namespace

// Helpers and step become one script body, so a step calls the helpers by name and must not
// declare a top-level const with one of their names, such as form or target. Each step gets fresh
// helpers; what has to last until a later step must be kept on window.
std::shared_ptr<Evaluation> PageDriver::start(std::string_view step) const {
  return start_evaluate(view_, std::string(kHelpers) + std::string(step));
}

// The timeout covers the whole step, while each waitFor in it has its own limit, 15 s unless
// given. Two waits that both nearly run out thus use up the default 30 s, and the caller then gets
// the general message below instead of one naming what was awaited.
std::expected<json::Json, std::string> PageDriver::run(std::string_view step,
                                                       std::chrono::milliseconds timeout) const {
  auto evaluation = start(step);
  // Waiting has to turn the main loop, because the evaluation completes there; a plain sleep would
  // leave done false.
  if (!run_until([&] { return evaluation->done; }, timeout)) {
    return std::unexpected(std::string("the step did not finish in time"));
  }
  return evaluation->result;
}

}  // namespace tarnwell::testing::e2e
