#pragma once

#include <string>

#include "communicator/fetch_error.hpp"

namespace tarnwell::communicator {

// Why a group fetch failed, said in a sentence for the person who chose the host and the
// certificate: what is wrong with the host's certificates when that is known (which one, and
// its dates, issuer or names), else: the host could not be reached (with the cause when the
// transport names one), it did not answer in time, its certificate is not signed by the chosen one,
// its name is not in its certificate, the chosen file holds no certificate, the communicator
// answered with an error (its status and message), or its answer could not be read.
std::string fetch_reason(const FetchError& error);

}  // namespace tarnwell::communicator
