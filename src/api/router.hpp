#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace tarnwell::api {

// "/{interface}/configuration?{query}".
struct GetConfiguration {
  // The decoded path segment; not yet checked against the interface names.
  std::string interface_name;
  // The query string as sent (without "?"), still encoded; empty when there is none.
  std::string_view query;
};

// "/{communicator_hostname}/certificate_path".
struct GetCommunicatorCertificatePath {
  // The decoded path segment: any text, "/" included (sent as "%2F").
  std::string hostname;
};

struct NoRoute {};

using Route = std::variant<NoRoute, GetConfiguration, GetCommunicatorCertificatePath>;

// Matches a request target as sent (path and query, still percent-encoded) against the two
// routes, in this order. A route's first segment is any non-empty text up to the next raw "/",
// percent-decoded; the second is the literal route name. Anything else is `NoRoute`. The result
// refers into `target` for the query.
Route route(std::string_view target);

}  // namespace tarnwell::api
