#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/debug_form.hpp"
#include "communicator/certificate_problem.hpp"
#include "communicator/decode_error.hpp"

namespace tarnwell::communicator {

// The gRPC status codes a fetch tells apart, as the protocol numbers them.
inline constexpr int kStatusDeadlineExceeded = 4;
inline constexpr int kStatusResourceExhausted = 8;
inline constexpr int kStatusUnimplemented = 12;

// gRPC's name of status `code` in its own form ("Unavailable", "DeadlineExceeded"); empty for a
// code gRPC does not have.
std::string_view status_code_name(int code);

// Why a group fetch failed. Its debug form is the description the caller logs:
// `InvalidCertificate("...")`, `NoCertificate`, `InvalidServerName("...")`,
// `InvalidEndpoint("...")`, `Status { code: Unavailable, message: "..." }` (with
// `certificate: CertificateProblem { ... }` when the host's certificates were examined),
// `TimedOut("timed out after 15 s")`, `Decode(DecodeError { ... })` or
// `LinkUnavailable("...")`.
class FetchError {
 public:
  enum class Kind {
    InvalidCertificate,
    NoCertificate,
    InvalidServerName,
    InvalidEndpoint,
    Status,
    TimedOut,
    Decode,
    LinkUnavailable
  };

  // A certificate block of the stored PEM text, or the PEM text itself, cannot be parsed.
  static FetchError invalid_certificate(std::string reason);
  // The stored PEM text holds no certificate, so no server could be trusted.
  static FetchError no_certificate();
  // The host name is neither a DNS name nor an IP address.
  static FetchError invalid_server_name(std::string hostname);
  // The endpoint URI names no host, or not the https scheme.
  static FetchError invalid_endpoint(std::string reason);
  // The call ended with a gRPC status other than OK (connection failures included) and other
  // than DeadlineExceeded, which is `TimedOut`.
  static FetchError status(int code, std::string message);
  // As `status`, for a handshake that failed on the host's certificates, with what an
  // examination of them found.
  static FetchError status(int code, std::string message, CertificateProblem problem);
  // The fetch, connection included, did not end within `deadline`.
  static FetchError timed_out(std::chrono::milliseconds deadline);
  // The answer is not a well-formed `Groups` message.
  static FetchError decode(DecodeError error);
  // The program's gRPC module could not be loaded; `reason` is the loader's.
  static FetchError link_unavailable(std::string reason);

  Kind kind() const { return kind_; }
  // The gRPC status code of `Status`; 0 otherwise.
  int code() const { return code_; }
  // The reason, host name, status message, "timed out after ..." or the loader's reason; empty
  // for `NoCertificate` and `Decode`.
  const std::string& message() const { return message_; }
  // How long a `TimedOut` fetch was given; zero otherwise.
  std::chrono::milliseconds deadline() const { return deadline_; }
  // What is wrong with the host's certificates, when a failed handshake was looked into and
  // that showed it; only ever for `Status`.
  const std::optional<CertificateProblem>& certificate_problem() const { return problem_; }

 private:
  FetchError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  friend void debug_fmt(debug_form::Formatter& f, const FetchError& e);
  Kind kind_;
  std::string message_;
  int code_ = 0;
  std::chrono::milliseconds deadline_{0};
  DecodeError decode_;
  std::optional<CertificateProblem> problem_;
};

void debug_fmt(debug_form::Formatter& f, const FetchError& e);

}  // namespace tarnwell::communicator
