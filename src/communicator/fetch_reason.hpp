#pragma once

#include <string>

#include "communicator/fetch_error.hpp"

namespace tarnwell::communicator {

// Why a group fetch failed, said in one short sentence for the person who chose the host and the
// certificate: the host could not be reached (with the cause when the transport names one), it
// did not answer in time, its certificate is not signed by the chosen one, its name is not in its
// certificate, the chosen file holds no certificate, the communicator answered with an error
// (its status and message), or its answer could not be read.
std::string fetch_reason(const FetchError& error);

}  // namespace tarnwell::communicator
