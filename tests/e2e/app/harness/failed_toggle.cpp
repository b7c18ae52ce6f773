#include "e2e/app/harness/failed_toggle.hpp"

#include <fstream>

#include <fmt/format.h>

namespace tarnwell::testing::e2e {

using json::Json;

namespace {

// Switches the form on, which says that this takes effect on Apply, chooses `args.group`, and
// records every notification that appears from the click on Apply until the configuration is
// saved with the switch back off.
constexpr std::string_view kToggleAndApply = R"js(
const f = await form();
const sw = f.querySelector('[role="switch"]');
await click(f.querySelector('.enable-switch'), 'the switch');
await waitFor('the switch to turn on', () => sw.checked);
const pending = f.querySelector('.interface-configuration__pending')?.textContent ?? null;
const box = control('Group');
await waitFor('the group box to be enabled', () => !box.disabled);
await click(box, 'the group box');
const option = await waitFor('the group ' + args.group, () => [...document.querySelectorAll('[role="option"]')]
    .find((o) => o.querySelector('.group-select__name')?.textContent === args.group));
await click(option, 'the group ' + args.group);
const earlier = new Set(document.querySelectorAll('.Toastify__toast'));
const seen = new Map();
const record = () => {
  for (const t of document.querySelectorAll('.Toastify__toast')) {
    if (earlier.has(t)) continue;
    seen.set(t, t.textContent);
  }
};
const observer = new MutationObserver(record);
observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
try {
  await click(f.querySelector('.form__apply'), 'Apply');
  await waitFor('the save', () => (record(), [...seen.values()].includes('Configuration saved')), 20000);
  await waitFor('the switch to turn off again', () => !sw.checked);
  await sleep(300);
  record();
} finally {
  observer.disconnect();
}
await waitFor('the notifications to settle', () => [...document.querySelectorAll('.Toastify__toast')]
    .every((t) => t.getAnimations().every((a) => a.playState !== 'running')));
return {
  pending,
  notifications: [...seen.values()],
  reason: f.querySelector('.interface-configuration__reason--enable .field-reason')?.textContent ?? null,
  stillPending: f.querySelector('.interface-configuration__pending') !== null,
  warning: f.querySelector('.process-warning') !== null,
};
)js";

}  // namespace

void try_failed_toggle(Scenario& scenario, std::string_view page,
                       const std::filesystem::path& fakes) {
  const auto control = fakes / "vicc.exit";
  std::ofstream(control) << "127\n";
  const Json outcome = step(scenario, fmt::format("{}: switch on, emulator missing", page),
                            kToggleAndApply, {{"group", "Team laptops"}});
  std::filesystem::remove(control);
  const std::string cause =
      "The card emulator \"vicc\" was not found on PATH: install it, or add its folder to PATH.";
  // The pending notification turns into the outcome; the reason stands by the switch, and the
  // group chosen with it is saved all the same.
  expect(scenario, fmt::format("{}: the failed toggle", page), outcome,
         {{"pending", "Takes effect on Apply"},
          {"notifications",
           Json::array({"Could not toggle interface process", "Configuration saved"})},
          {"reason", "Could not toggle interface process" + cause},
          {"stillPending", false},
          {"warning", false}});
  snapshot(scenario, fmt::format("{}-toggle-failed", page));
}

}  // namespace tarnwell::testing::e2e
