#pragma once

#include <string_view>

#include "e2e/app/harness/scenario.hpp"

namespace tarnwell::testing::e2e {

// What a user tries on the form of `page` once the scenario's host has its certificate stored,
// none of it applied: a file without a certificate (refused: "<page>-garbage-refused"), a
// certificate that does not sign the host's (the reason: "<page>-wrong-certificate", and the
// form without its notifications: "<page>-wrong-certificate-form"), and the right certificate
// for a host that accepts and never answers ("Loading groups…" within 100 ms of the fetch:
// "<page>-loading-groups"; then the failure: "<page>-no-answer"). Ends the run when the stored
// certificate's bytes change at any point.
void try_wrong_certificates(Scenario& scenario, std::string_view page);

}  // namespace tarnwell::testing::e2e
