#include "e2e/app/harness/failed_toggle.hpp"

#include <fstream>

#include <fmt/format.h>

namespace tarnwell::testing::e2e {

using json::Json;

namespace {

// Records every notification that appears from the click on Apply until the switch is back off.
constexpr std::string_view kToggleAndApply = R"js(
const f = await form();
const sw = f.querySelector('[role="switch"]');
await click(f.querySelector('.enable-switch'), 'the switch');
await waitFor('the switch to turn on', () => sw.checked);
const earlier = new Set(document.querySelectorAll('.Toastify__toast'));
const seen = new Map();
const record = () => {
  for (const t of document.querySelectorAll('.Toastify__toast')) {
    if (earlier.has(t)) continue;
    seen.set(t, { text: t.textContent, error: t.classList.contains('Toastify__toast--error') });
  }
};
const observer = new MutationObserver(record);
observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
try {
  await click(f.querySelector('.form__apply'), 'Apply');
  await waitFor('the outcome', () => (record(), [...seen.values()].some((s) => s.error)), 20000);
  await waitFor('the switch to turn off again', () => !sw.checked);
  await sleep(300);
  record();
} finally {
  observer.disconnect();
}
await waitFor('the notifications to settle', () => [...document.querySelectorAll('.Toastify__toast')]
    .every((t) => t.getAnimations().every((a) => a.playState !== 'running')));
return {
  notifications: [...seen.values()].map((s) => s.text),
  warning: f.querySelector('.process-warning') !== null,
};
)js";

}  // namespace

void try_failed_toggle(Scenario& scenario, std::string_view page,
                       const std::filesystem::path& fakes) {
  const auto control = fakes / "vicc.exit";
  std::ofstream(control) << "127\n";
  const Json outcome =
      step(scenario, fmt::format("{}: switch on, emulator missing", page), kToggleAndApply);
  std::filesystem::remove(control);
  const std::string cause =
      "The card emulator \"vicc\" was not found on PATH: install it, or add its folder to PATH.";
  // The pending notification turns into the outcome: one notification, the same element.
  expect(scenario, fmt::format("{}: the failed toggle", page), outcome,
         {{"notifications", Json::array({"Could not toggle interface process" + cause})},
          {"warning", false}});
  snapshot(scenario, fmt::format("{}-toggle-failed", page));
}

}  // namespace tarnwell::testing::e2e
