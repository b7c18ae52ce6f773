#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "communicator/fetch_error.hpp"
#include "communicator/group.hpp"
#include "communicator/uri.hpp"

namespace tarnwell::communicator {

// The `key_type` of the groups a fetch keeps: authentication keys.
inline constexpr int kAuthenticationKeyType = 1;

// How long a fetch may take, from the start of the connection to the last byte of the answer.
inline constexpr std::chrono::milliseconds kFetchDeadline{15'000};

using FetchResult = std::expected<std::vector<Group>, FetchError>;
// Receives the outcome of one fetch, exactly once: on the gRPC module's thread, on a thread of
// its own after a handshake that failed on the host's certificates, or on the caller's thread
// when the fetch fails before any connection is made.
using FetchDone = std::function<void(FetchResult)>;

// Lists the groups of the communicator at `uri` (scheme https, its host and port; 443 when no
// port is written) whose key type is `kAuthenticationKeyType`, in the communicator's order.
//
// Makes a fresh TLS connection (TLS 1.2 or 1.3, HTTP/2) for this one `GetGroups` call and closes
// it afterwards. The server's certificate must chain to one of the certificates in
// `certificate_pem`, and to nothing else, and must name `hostname` as `tls_server_name` gives
// it: a DNS name exactly as given, an IP address (IPv6 in brackets or not) among its addresses.
// Fails before connecting when the PEM text holds no certificate or an unparsable one, when
// `hostname` is neither a DNS name nor an IP address, when `uri` names no host, or with
// `LinkUnavailable` when the gRPC module can't be loaded (see `grpc_link`). A fetch not
// over within `deadline`, connecting included, fails with `TimedOut`. Every other failure
// (connection, TLS, call status, an answer that does not decode) comes back as the call's status
// or `Decode`. When the handshake failed on the host's certificates, a second handshake within
// the same deadline fetches them, and the status carries what `diagnose_peer_chain` finds in
// them.
//
// Returns at once; the call's channel, context and messages live on the heap until `done` has
// been called. Logs nothing itself; gRPC's own lines go to the log under `kGrpcLogTarget`.
void get_authentication_groups(const Uri& uri, std::string hostname, std::string certificate_pem,
                               FetchDone done, std::chrono::milliseconds deadline = kFetchDeadline);

}  // namespace tarnwell::communicator
