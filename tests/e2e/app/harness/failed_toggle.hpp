#pragma once

#include <filesystem>
#include <string_view>

#include "e2e/app/harness/scenario.hpp"

namespace tarnwell::testing::e2e {

// On the form of `page`, whose emulator is off and whose host and group are set: the user
// switches it on while the card emulator cannot run (the fake in `fakes` told to end at once as a
// missing program does) and applies. One error notification must name the missing program, and
// nothing else be notified; the switch must be off again ("<page>-toggle-failed"). The fake is
// told to run normally afterwards.
void try_failed_toggle(Scenario& scenario, std::string_view page,
                       const std::filesystem::path& fakes);

}  // namespace tarnwell::testing::e2e
