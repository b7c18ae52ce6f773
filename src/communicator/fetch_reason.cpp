#include "communicator/fetch_reason.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"

namespace tarnwell::communicator {
namespace {

// gRPC's name of a status code as its documentation writes it: "DEADLINE_EXCEEDED" for the
// debug form's "DeadlineExceeded".
std::string documented_status_name(std::string_view name) {
  std::string documented;
  for (const char c : name) {
    const bool upper = c >= 'A' && c <= 'Z';
    if (upper && !documented.empty()) documented += '_';
    documented += upper ? c : static_cast<char>(c - 'a' + 'A');
  }
  return documented;
}

// Whether `text` holds `part`, written in lower case, in any letter case.
bool contains(std::string_view text, std::string_view part) {
  std::string lower(text);
  for (char& c : lower) c = text::ascii_to_lower(c);
  return lower.find(part) != std::string::npos;
}

// The transport's own failures come as a status that gRPC made on our side of the connection;
// these words open or fill its messages, never a communicator's.
bool is_transport_failure(std::string_view message) {
  return contains(message, "failed to connect to all addresses") ||
         contains(message, "dns resolution failed") || contains(message, "handshake");
}

// The cause of an unreachable host, from the words the transport uses for the system's errors.
std::string unreachable(std::string_view message) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kCauses = {{
      {"connection refused", "the connection was refused"},
      {"no route to host", "there is no route to it"},
      {"network is unreachable", "its network is unreachable"},
      {"dns resolution failed", "its name was not found"},
      {"domain name not found", "its name was not found"},
      {"connection reset", "the connection was reset"},
  }};
  for (const auto& [words, cause] : kCauses) {
    if (contains(message, words)) return fmt::format("The host could not be reached: {}.", cause);
  }
  return "The host could not be reached.";
}

std::string status_reason(int code, std::string_view message) {
  if (code == kStatusDeadlineExceeded) {
    return "The communicator did not answer in time.";
  }
  // gRPC checks the name after the handshake and says so in words of its own.
  if (contains(message, "is not in peer certificate")) {
    return "The host's name is not in its certificate.";
  }
  if (contains(message, "certificate verify failed")) {
    return "The host's certificate is not signed by the chosen certificate.";
  }
  // The client's own bound on an answer's size, not a status the communicator sent.
  if (code == kStatusResourceExhausted && contains(message, "larger than max")) {
    return fmt::format("The communicator's answer could not be read: {}.", message);
  }
  if (is_transport_failure(message)) {
    // The transport gives up on a handshake that gets no answer after a while of its own.
    if (contains(message, "handshake read failed")) {
      return "The host accepted the connection but did not answer it.";
    }
    if (contains(message, "ssl") || contains(message, "handshake")) {
      return fmt::format("The secure connection to the host failed: {}", message);
    }
    return unreachable(message);
  }
  const std::string_view known = status_code_name(code);
  const std::string name =
      known.empty() ? fmt::format("status {}", code) : documented_status_name(known);
  if (message.empty()) return fmt::format("The communicator answered with an error: {}.", name);
  return fmt::format("The communicator answered with an error: {}: {}", name, message);
}

}  // namespace

std::string fetch_reason(const FetchError& error) {
  switch (error.kind()) {
    case FetchError::Kind::NoCertificate:
      return "The certificate file holds no certificate.";
    case FetchError::Kind::InvalidCertificate:
      return fmt::format("The certificate file holds a damaged certificate ({}).", error.message());
    case FetchError::Kind::InvalidServerName:
    case FetchError::Kind::InvalidEndpoint:
      return "The host name is neither a DNS name nor an IP address.";
    case FetchError::Kind::Status:
      return status_reason(error.code(), error.message());
    case FetchError::Kind::Decode:
      return "The communicator's answer could not be read.";
    case FetchError::Kind::TimedOut:
      return "The communicator did not answer in time.";
    case FetchError::Kind::LinkUnavailable:
      return fmt::format(
          "Tarnwell's communicator module could not be loaded ({}); reinstall "
          "Tarnwell.",
          error.message());
  }
  return "The fetch failed.";
}

}  // namespace tarnwell::communicator
