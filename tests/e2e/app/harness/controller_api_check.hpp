#pragma once

#include "e2e/app/harness/scenario.hpp"

namespace tarnwell::testing::e2e {

// The adapters' view: every interface's request to the controller API is answered with the
// scenario's host, the stored certificate's path and the group configured for it, PKCS#11's
// "Any" entry answering for a tool of its own; ends the run otherwise.
void check_controller_api(const Scenario& scenario);

}  // namespace tarnwell::testing::e2e
