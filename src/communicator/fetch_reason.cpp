/*
 * Turns a failed group fetch into one sentence for the user. fetch_reason switches on the error's
 * kind; most kinds map to a fixed or lightly filled sentence, while a status takes one of two
 * paths. When the error carries a certificate problem, certificate_reason builds the sentence from
 * its fields; otherwise status_reason works from the status code and the words of the message.
 * That second path matches text in a fixed order, so the order of its tests is part of the result.
 */
#include "communicator/fetch_reason.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.hpp"

namespace tarnwell::communicator {
namespace {

// gRPC's name of a status code as its documentation writes it: "DEADLINE_EXCEEDED" for the
// debug form's "DeadlineExceeded".
std::string documented_status_name(std::string_view name) {
  // Expects a name made of letters only, since whatever is not a capital is shifted as if it were
  // a lower-case letter. An empty name gives an empty result.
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
  // The bare word "handshake" is enough here; status_reason then splits those messages into a
  // silent host and a failed secure connection before it turns to unreachable.
  return contains(message, "failed to connect to all addresses") ||
         contains(message, "dns resolution failed") || contains(message, "handshake");
}

// The cause of an unreachable host, from the words the transport uses for the system's errors.
std::string unreachable(std::string_view message) {
  // The first row that matches wins, so a message that reports several errors gets the cause
  // highest in this table, not the one it mentions first. The words must stay in lower case,
  // because contains lowers only the message.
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

// Names in quotes, separated by commas; past `kListed`, how many more.
std::string quoted(const std::vector<std::string>& names) {
  // With 12 names the text holds ten of them in quotes and ends in " and 2 more"; with exactly ten
  // nothing is added. An empty list gives an empty text, so callers that may have no names must
  // handle that themselves.
  constexpr std::size_t kListed = 10;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kListed; ++i) {
    text += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", names[i]);
  }
  if (names.size() > kListed) text += fmt::format(" and {} more", names.size() - kListed);
  return text;
}

// A fragment for the middle of a sentence, such as: the chosen certificates "A", "B". The callers
// put the words around it and the full stop after it.
std::string chosen(const CertificateProblem& problem) {
  return fmt::format("the chosen certificate{} {}", problem.chosen.size() == 1 ? "" : "s",
                     quoted(problem.chosen));
}

// Whose certificate it is, at the start of a sentence.
std::string holder(const CertificateProblem& problem) {
  switch (problem.holder) {
    case CertificateProblem::Holder::Chosen:
      return fmt::format("The chosen certificate \"{}\"", problem.certificate);
    case CertificateProblem::Holder::Intermediate:
      return fmt::format("The intermediate certificate \"{}\" that the host sends",
                         problem.certificate);
    // Host leaves the switch for the return below it. With no default here, a compiler that warns
    // about unhandled enumerators can point out a newly added holder.
    case CertificateProblem::Holder::Host:
      break;
  }
  return fmt::format("The host's certificate \"{}\"", problem.certificate);
}

// Each kind reads only some fields of the problem: the date kinds use time, the issuer kinds use
// issuer, a name mismatch uses names and server_name, and a rejection uses detail. Whatever fills
// in a problem has to set the fields of its kind, or the sentence shows blanks.
std::string certificate_reason(const CertificateProblem& problem) {
  using Kind = CertificateProblem::Kind;
  switch (problem.kind) {
    case Kind::Expired:
      // The advice depends on who can act: a chosen certificate is replaced by choosing another
      // file, while one that the host sends has to be renewed on the communicator.
      return fmt::format("{} expired on {}; {}.", holder(problem), problem.time,
                         problem.holder == CertificateProblem::Holder::Chosen
                             ? "choose its renewed certificate"
                             : "the communicator needs a new one");
    case Kind::NotYetValid:
      return fmt::format("{} is valid only from {}; check this computer's date and time.",
                         holder(problem), problem.time);
    case Kind::SelfSigned:
      return fmt::format(
          "The host's certificate \"{}\" is signed by itself, not by {}; to trust it as it "
          "is, choose that certificate itself.",
          problem.certificate, chosen(problem));
    case Kind::OtherCa:
      return fmt::format(
          "The host's certificate is signed by the CA \"{}\", not by {}; choose the "
          "certificate of \"{}\".",
          problem.issuer, chosen(problem), problem.issuer);
    case Kind::OtherKey:
      return fmt::format(
          "{} is signed by \"{}\", but not with the key of the chosen certificate of that name; "
          "choose the certificate of \"{}\" that signed it (a newer or an older one).",
          problem.holder == CertificateProblem::Holder::Host ? "The host's certificate"
                                                             : holder(problem),
          problem.issuer, problem.issuer);
    case Kind::UnknownIssuer:
      return fmt::format(
          "{} is signed by \"{}\", which is not {} and which the host does not send: either "
          "the chosen file is another CA's, or the host leaves out this intermediate "
          "certificate.",
          problem.holder == CertificateProblem::Holder::Host ? "The host's certificate"
                                                             : holder(problem),
          problem.issuer, chosen(problem));
    case Kind::NameMismatch:
      // This case has to come first, as quoted returns an empty text for no names and the sentence
      // below would then read "is for , not for".
      if (problem.names.empty()) {
        return fmt::format("The host's certificate names no host, so it is not for \"{}\".",
                           problem.server_name);
      }
      return fmt::format("The host's certificate is for {}, not for \"{}\"; type {} as the host.",
                         quoted(problem.names), problem.server_name,
                         problem.names.size() == 1 ? "that name" : "one of those names");
    // Rejected has no wording of its own and takes the general sentence after the switch, which
    // passes on the detail text.
    case Kind::Rejected:
      break;
  }
  return fmt::format("{} is refused: {}.", holder(problem), problem.detail);
}

// What to do when the communicator does not answer.
constexpr std::string_view kCheckReachable =
    "Check that it is running and that this computer can reach it, then try again.";

// Tests run from the most specific to the most general, and the first that matches decides. Only
// what none of them claims is reported as an error that the communicator itself answered with.
std::string status_reason(int code, std::string_view message) {
  // The code is tested before any words, so a call that ran out of time is reported as such even
  // if its message also mentions a connection or a handshake.
  if (code == kStatusDeadlineExceeded) {
    return fmt::format("The communicator did not answer in time. {}", kCheckReachable);
  }
  // gRPC checks the name after the handshake and says so in words of its own.
  if (contains(message, "is not in peer certificate")) {
    return "The host's name is not in its certificate.";
  }
  // Both certificate tests must stay ahead of is_transport_failure: a message with these words may
  // also contain "handshake" and would then be reported as a failed secure connection.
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
    // The word "ssl" picks out messages that got here by failing to connect but whose cause lies
    // in TLS; without it they would be reported as an unreachable host.
    if (contains(message, "ssl") || contains(message, "handshake")) {
      return fmt::format("The secure connection to the host failed: {}", message);
    }
    return unreachable(message);
  }
  // A code without a known name is shown by its number, in the form "status 42", so the sentence
  // never has a gap where the name belongs.
  const std::string_view known = status_code_name(code);
  const std::string name =
      known.empty() ? fmt::format("status {}", code) : documented_status_name(known);
  // Without this case an empty message would leave the sentence ending in a colon and a space.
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
      // The certificate problem goes first because it can name the certificate, its dates or its
      // issuer, while status_reason has only the message's words to go by.
      if (error.certificate_problem()) return certificate_reason(*error.certificate_problem());
      return status_reason(error.code(), error.message());
    case FetchError::Kind::Decode:
      return "The communicator's answer could not be read.";
    case FetchError::Kind::TimedOut: {
      const auto ms = error.deadline().count();
      // Whole seconds are shown as seconds and anything else in milliseconds, so nothing is
      // rounded: 10000 gives "10 seconds" and 1500 gives "1500 ms".
      const std::string within =
          ms % 1000 == 0 ? fmt::format("{} seconds", ms / 1000) : fmt::format("{} ms", ms);
      return fmt::format("The communicator did not answer within {}. {}", within, kCheckReachable);
    }
    case FetchError::Kind::LinkUnavailable:
      return fmt::format(
          "Tarnwell's communicator module could not be loaded ({}); reinstall "
          "Tarnwell.",
          error.message());
  }
  // Each case above returns, so this is reached only by a kind that the switch does not list.
  return "The fetch failed.";
}

}  // namespace tarnwell::communicator
