/*
 * Takes a form whose host already has a stored certificate through three failures: a file that
 * holds no certificate, another CA's certificate, and a host that accepts connections but never
 * answers. Each time it reads the reason shown in the form, compares the controls around it with
 * what they should show, and checks that the stored file still has the bytes read at the start.
 * The order matters: the last part moves the form to another host, so whatever concerns the first
 * host's certificate comes before it.
 */
#include "e2e/app/harness/wrong_certificate.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "e2e/app/harness/page_driver.hpp"
#include "e2e/app/harness/user_steps.hpp"
#include "shell/support/gui.hpp"

namespace tarnwell::testing::e2e {

using json::Json;

namespace {

// Run ahead of the certificate choices because kReason throws when a notification overlaps the
// reason. With no notification on the page it ends at once.
constexpr std::string_view kCloseNotifications = R"js(
for (const close of document.querySelectorAll('.Toastify__close-button')) close.click();
await waitFor('the notifications to close',
              () => document.querySelectorAll('.Toastify__toast').length === 0, 5000);
)js";

// Waits for the reason under the field `args.field` that holds every text of `args.texts`, and
// checks that it is shown whole: inside the window, not cut, and not under a notification.
constexpr std::string_view kReason = R"js(
const f = await form();
const reason = await waitFor('the reason "' + args.texts.join(' / ') + '"', () => {
  const r = f.querySelector('.interface-configuration__reason--' + args.field + ' .field-reason');
  return r && args.texts.every((text) => r.textContent.includes(text)) ? r : null;
}, args.ms ?? 15000);
const box = reason.getBoundingClientRect();
const covered = [...document.querySelectorAll('.Toastify__toast')].some((t) => {
  const b = t.getBoundingClientRect();
  return b.left < box.right && box.left < b.right && b.top < box.bottom && box.top < b.bottom;
});
if (box.top < 0 || box.bottom > innerHeight || box.right > innerWidth || covered ||
    reason.scrollWidth > reason.clientWidth + 1) {
  throw new Error('the reason is not shown whole: ' + JSON.stringify(box) + ' covered ' + covered);
}
return {
  button: control('Communicator Cert').querySelector('.visually-hidden').textContent,
  placeholder: f.querySelector('.group-select__placeholder')?.textContent ?? null,
  retry: f.querySelector('.group-select__retry') !== null,
  reason: reason.textContent,
  notifications: [...document.querySelectorAll('.Toastify__toast')].map((t) => t.textContent),
};
)js";

// Notes when the page sends `get_groups` and when the box first says it is loading, so that the
// delay between the two can be read after the fetch has started.
constexpr std::string_view kWatchLoading = R"js(
const handler = window.webkit.messageHandlers.invoke;
const post = handler.postMessage.bind(handler);
window.__loading = { sent: null, shown: null };
handler.postMessage = (message) => {
  if (message?.cmd === 'get_groups' && window.__loading.sent === null) {
    window.__loading.sent = performance.now();
  }
  return post(message);
};
const seen = () => {
  if (window.__loading.shown === null &&
      [...document.querySelectorAll('.group-select__placeholder')].some((p) => p.textContent === 'Loading groups…')) {
    window.__loading.shown = performance.now();
  }
};
new MutationObserver(seen).observe(document.body, { childList: true, subtree: true, characterData: true });
)js";

// Relies on kWatchLoading having run earlier in the same document, as both times are read from
// window.__loading. The delay is their difference in milliseconds.
constexpr std::string_view kLoading = R"js(
const f = await form();
await waitFor('"Loading groups…"', () => window.__loading.shown !== null && window.__loading.sent !== null);
// A click while the fetch runs opens a menu that says so, not an empty list.
await click(control('Group'), 'the group box');
const menu = await waitFor('the menu', () => f.querySelector('.group-select__menu'));
return {
  delay: window.__loading.shown - window.__loading.sent,
  busy: f.querySelector('.group-select__row').getAttribute('aria-busy'),
  listed: document.querySelectorAll('[role="option"]').length,
  menu: menu.textContent,
  button: control('Communicator Cert').textContent,
};
)js";

// Ends only when the button says "(none)", so the certificate chosen next is known to be for the
// new host and not left from the earlier one.
constexpr std::string_view kCreateHost = R"js(
const f = await form();
const box = control('Communicator Host');
await click(box, 'the host box');
type(box, args.host);
await chooseOption('Create "' + args.host + '"');
await waitFor('no certificate for the new host',
              () => control('Communicator Cert').querySelector('.visually-hidden').textContent === '(none)');
)js";

// Reads the stored copy straight from disk. Dots in the host name become underscores, so "a.b.c"
// is looked up as a_b_c_certificate.pem. HOME must be set. A file that cannot be opened gives an
// empty string.
std::string stored_certificate(const Scenario& scenario) {
  std::string name = scenario.host;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  std::ifstream in(std::filesystem::path(std::getenv("HOME")) / ".tarnwell" / "certificates" /
                       (name + "_certificate.pem"),
                   std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

void try_wrong_certificates(Scenario& scenario, std::string_view page) {
  const std::string stored = stored_certificate(scenario);
  // Without this the later comparisons would prove nothing, since two failed reads are both empty
  // and therefore equal.
  if (stored.empty()) fail(scenario, page, "no certificate stored for the host");
  // Compares the whole contents, so a deleted file is noticed as well: it reads as empty.
  const auto unchanged = [&](std::string_view when) {
    if (stored_certificate(scenario) != stored) {
      fail(scenario, when, "the stored certificate changed before any Apply");
    }
  };
  const std::string quoted_host = fmt::format("\"{}\"", scenario.host);

  step(scenario, fmt::format("{}: close notifications", page), kCloseNotifications);
  choose_certificate(scenario, fmt::format("{}: a file without a certificate", page),
                     scenario.garbage_file);
  const Json refused =
      step(scenario, fmt::format("{}: refused", page), kReason,
           {{"field", "certificate"}, {"texts", {"This file holds no certificate"}}});
  // A refused file leaves the form on the stored certificate, whereas the wrong certificate below
  // is accepted as a choice and named on the button.
  expect(scenario, fmt::format("{}: the button after a refused file", page), refused["button"],
         "(stored)");
  unchanged("the refused file");
  snapshot(scenario, fmt::format("{}-garbage-refused", page));

  step(scenario, fmt::format("{}: close notifications", page), kCloseNotifications);
  choose_certificate(scenario, fmt::format("{}: a wrong certificate", page),
                     scenario.wrong_certificate);
  // Compared in full further down, where title and reason joined without a space must equal the
  // element's text, so a change of wording in the app has to be repeated here.
  const std::string reason =
      "The host's certificate is signed by \"CN=Tarnwell end-to-end CA\", which is not the "
      "chosen certificate \"CN=Another CA\" and which the host does not send: either the chosen "
      "file is another CA's, or the host leaves out this intermediate certificate.";
  const std::string title = "Failed to fetch groups from " + quoted_host;
  const Json wrong = step(scenario, fmt::format("{}: wrong certificate", page), kReason,
                          {{"field", "group"}, {"texts", {title, reason}}});
  // In the form alone: no notification holds it.
  expect(scenario, fmt::format("{}: the form after a wrong certificate", page), wrong,
         {{"button", scenario.wrong_certificate.filename().string()},
          {"placeholder", "Groups not loaded"},
          {"retry", true},
          {"reason", title + reason},
          {"notifications", Json::array()}});
  unchanged("the wrong certificate");
  snapshot(scenario, fmt::format("{}-wrong-certificate", page));
  step(scenario, fmt::format("{}: close notifications", page), kCloseNotifications);
  snapshot(scenario, fmt::format("{}-wrong-certificate-form", page));

  step(scenario, fmt::format("{}: a host that never answers", page), kCreateHost,
       {{"host", scenario.silent_host}});
  // Has to be in place before the certificate is chosen, because the fetch follows that choice;
  // installed later, it could miss the message and sent would stay null.
  step(scenario, fmt::format("{}: watch the group box", page), kWatchLoading);
  choose_certificate(scenario, fmt::format("{}: its certificate", page), scenario.ca_certificate);
  const Json loading = step(scenario, fmt::format("{}: loading", page), kLoading);
  // Both times are taken inside the page, so the time a step needs to reach it does not count. A
  // delay of 99.9 ms passes and 100 ms fails; the message carries the whole result.
  if (!loading["delay"].is_number() || loading["delay"].get<double>() >= 100) {
    fail(scenario, "loading", fmt::format("\"Loading groups…\" after {}", loading.dump()));
  }
  std::printf("e2e: \"Loading groups…\" %.1f ms after the fetch was sent\n",
              loading["delay"].get<double>());
  // busy is an attribute's text, hence the string "true" and not a boolean. The delay is left out
  // because it varies from run to run.
  expect(scenario, fmt::format("{}: the box while loading", page),
         {{"busy", loading["busy"]}, {"listed", loading["listed"]}, {"menu", loading["menu"]}},
         {{"busy", "true"}, {"listed", 0}, {"menu", "Loading groups…"}});
  snapshot(scenario, fmt::format("{}-loading-groups", page));
  // The back end gives up after its deadline, the page a little later at the latest.
  const Json silent =
      step(scenario, fmt::format("{}: no answer", page), kReason,
           {{"field", "group"},
            {"texts", {"Failed to fetch groups from \"" + scenario.silent_host + "\""}},
            {"ms", 25000}});
  // The 25 s given to the script above stay below the 30 s that PageDriver::run allows a step, so
  // a reason that never comes is reported by waitFor together with its text.
  expect(scenario, fmt::format("{}: the box after no answer", page), silent["placeholder"],
         "Groups not loaded");
  // Even the right certificate, chosen for another host and not applied, must leave the first
  // host's file alone.
  unchanged("the host that never answers");
  snapshot(scenario, fmt::format("{}-no-answer", page));
  step(scenario, fmt::format("{}: close notifications", page), kCloseNotifications);
}

}  // namespace tarnwell::testing::e2e
