#pragma once

#include <filesystem>
#include <string_view>

#include "e2e/app/harness/scenario.hpp"

namespace tarnwell::testing::e2e {

// On the form of `page`, whose emulator is off and whose host and group are set: the user
// switches it on (the switch says it takes effect on Apply), chooses "Team laptops" while the card
// emulator cannot run (the fake in `fakes` told to end at once as a missing program does) and
// applies. The switch must be off again with the reason naming the missing program by it, the
// notifications brief ("Could not toggle interface process", "Configuration saved"), and the
// group saved ("<page>-toggle-failed"). The fake is told to run normally afterwards.
void try_failed_toggle(Scenario& scenario, std::string_view page,
                       const std::filesystem::path& fakes);

}  // namespace tarnwell::testing::e2e
