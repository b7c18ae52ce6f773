#include "communicator/authentication_groups.hpp"

#include "base/ascii.hpp"
#include "communicator/groups_decoder.hpp"
#include "communicator/link_loader.hpp"
#include "communicator/peer_chain_diagnosis.hpp"
#include "communicator/server_name.hpp"
#include "communicator/trust_roots.hpp"

namespace tarnwell::communicator {
namespace {

constexpr std::uint16_t kHttpsPort = 443;

FetchResult authentication_groups(const GrpcCallOutcome& outcome,
                                  std::chrono::milliseconds deadline,
                                  const std::string& trusted_pem, const std::string& server_name) {
  if (outcome.roots_refused) {
    return std::unexpected(FetchError::invalid_certificate("TLS settings rejected"));
  }
  // The communicator is told the deadline too and may end the call at it before the client does.
  if (outcome.status_code == kStatusDeadlineExceeded) {
    return std::unexpected(FetchError::timed_out(deadline));
  }
  if (outcome.status_code != 0) {
    if (!outcome.peer_chain.empty()) {
      if (auto problem = diagnose_peer_chain(outcome.peer_chain, trusted_pem, server_name)) {
        return std::unexpected(
            FetchError::status(outcome.status_code, outcome.status_message, std::move(*problem)));
      }
    }
    return std::unexpected(FetchError::status(outcome.status_code, outcome.status_message));
  }
  // gRPC lets a unary call end with OK and no message at all; its blocking API calls that
  // UNIMPLEMENTED, and so do we.
  if (!outcome.answer) {
    return std::unexpected(
        FetchError::status(kStatusUnimplemented, "No message returned for unary request"));
  }
  auto decoded = decode_groups(*outcome.answer);
  if (!decoded) return std::unexpected(FetchError::decode(decoded.error()));
  std::vector<Group> groups;
  for (const auto& g : *decoded) {
    if (g.key_type != kAuthenticationKeyType) continue;
    groups.push_back(Group{g.name, group_id_from_identifier(g.identifier)});
  }
  return groups;
}

// The host and port to connect to.
std::expected<std::pair<std::string, std::uint16_t>, FetchError> endpoint_of(const Uri& uri) {
  if (!text::ascii_equals_ignoring_case(uri.scheme(), "https")) {
    return std::unexpected(FetchError::invalid_endpoint("scheme is not https"));
  }
  if (uri.host().empty()) return std::unexpected(FetchError::invalid_endpoint("no host"));
  return std::pair{uri.host(), uri.port().value_or(kHttpsPort)};
}

}  // namespace

void get_authentication_groups(const Uri& uri, std::string hostname, std::string certificate_pem,
                               FetchDone done, std::chrono::milliseconds deadline) {
  auto roots = read_trust_roots(certificate_pem);
  if (!roots) return done(std::unexpected(roots.error()));
  std::string server_name = tls_server_name(hostname);
  if (!is_valid_server_name(server_name)) {
    return done(std::unexpected(FetchError::invalid_server_name(std::move(hostname))));
  }
  auto endpoint = endpoint_of(uri);
  if (!endpoint) return done(std::unexpected(endpoint.error()));
  auto link = grpc_link();
  if (!link) return done(std::unexpected(FetchError::link_unavailable(std::move(link.error()))));

  // Roots are always given: with none, gRPC would trust its built-in and the system's roots.
  GrpcCall call{std::move(endpoint->first), endpoint->second, server_name, roots->pem, deadline};
  (*link)->call(std::move(call),
                [deadline, trusted = std::move(roots->pem), server_name = std::move(server_name),
                 done = std::move(done)](GrpcCallOutcome outcome) {
                  done(authentication_groups(outcome, deadline, trusted, server_name));
                });
}

}  // namespace tarnwell::communicator
