/*
 * Builds the error values a group fetch can end with and prints them in debug form. The
 * constructor is private, so new errors come from the factories, each of which sets its kind and
 * fills the extra members that kind uses, leaving the rest at their defaults. The printer switches
 * on the kind and reads those members back, so a factory and its case have to change together.
 */
#include "communicator/fetch_error.hpp"

namespace tarnwell::communicator {
namespace {

// gRPC's names of its status codes, in code order.
constexpr const char* kStatusCodeNames[] = {
    "Ok",       "Cancelled",       "Unknown",          "InvalidArgument",   "DeadlineExceeded",
    "NotFound", "AlreadyExists",   "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
    "Aborted",  "OutOfRange",      "Unimplemented",    "Internal",          "Unavailable",
    "DataLoss", "Unauthenticated",
};

}  // namespace

FetchError FetchError::invalid_certificate(std::string reason) {
  return FetchError(Kind::InvalidCertificate, std::move(reason));
}

FetchError FetchError::no_certificate() { return FetchError(Kind::NoCertificate, ""); }

FetchError FetchError::invalid_server_name(std::string hostname) {
  return FetchError(Kind::InvalidServerName, std::move(hostname));
}

FetchError FetchError::invalid_endpoint(std::string reason) {
  return FetchError(Kind::InvalidEndpoint, std::move(reason));
}

// The code is kept as given, even when gRPC has no name for it.
FetchError FetchError::status(int code, std::string message) {
  FetchError e(Kind::Status, std::move(message));
  e.code_ = code;
  return e;
}

// Builds on the shorter overload, so both forms agree on kind, code and message and differ only in
// the attached problem.
FetchError FetchError::status(int code, std::string message, CertificateProblem problem) {
  FetchError e = status(code, std::move(message));
  e.problem_ = std::move(problem);
  return e;
}

// Whole seconds are written in seconds and anything else in milliseconds: 15000 gives "15 s", 1500
// gives "1500 ms". The duration itself is stored beside the text, so callers need not parse it
// back.
FetchError FetchError::timed_out(std::chrono::milliseconds deadline) {
  const auto ms = deadline.count();
  const std::string after =
      ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
  FetchError e(Kind::TimedOut, "timed out after " + after);
  e.deadline_ = deadline;
  return e;
}

// The message stays empty because offset and reason travel in `decode_`.
FetchError FetchError::decode(DecodeError error) {
  FetchError e(Kind::Decode, "");
  e.decode_ = std::move(error);
  return e;
}

FetchError FetchError::link_unavailable(std::string reason) {
  return FetchError(Kind::LinkUnavailable, std::move(reason));
}

// The code is the index into the table, so 14 gives "Unavailable", and a name inserted before the
// end would shift all those after it. The range test keeps codes such as -1 or 17 from reading
// outside the 17 entries.
std::string_view status_code_name(int code) {
  const bool known = code >= 0 && code < static_cast<int>(std::size(kStatusCodeNames));
  return known ? kStatusCodeNames[code] : std::string_view();
}

void debug_fmt(debug_form::Formatter& f, const FetchError& e) {
  switch (e.kind()) {
    case FetchError::Kind::InvalidCertificate:
      debug_form::TupleBuilder(f, "InvalidCertificate").field(e.message()).finish();
      break;
    case FetchError::Kind::NoCertificate:
      f.write("NoCertificate");
      break;
    case FetchError::Kind::InvalidServerName:
      debug_form::TupleBuilder(f, "InvalidServerName").field(e.message()).finish();
      break;
    case FetchError::Kind::InvalidEndpoint:
      debug_form::TupleBuilder(f, "InvalidEndpoint").field(e.message()).finish();
      break;
    case FetchError::Kind::Status: {
      const std::string_view known = status_code_name(e.code());
      // A code without a name falls back to its number, so 99 prints as `code: 99`.
      const std::string name = known.empty() ? std::to_string(e.code()) : std::string(known);
      debug_form::RecordBuilder record(f, "Status");
      record.field("code", debug_form::Raw{name}).field("message", e.message());
      // Left out when there is no problem to show, so its presence tells that the host's
      // certificates were examined and a cause was found.
      if (e.problem_) record.field("certificate", *e.problem_);
      record.finish();
      break;
    }
    case FetchError::Kind::TimedOut:
      debug_form::TupleBuilder(f, "TimedOut").field(e.message()).finish();
      break;
    case FetchError::Kind::Decode:
      // Passes the whole `DecodeError`, whose own `debug_fmt` writes the nested record;
      // `message()` would be empty here.
      debug_form::TupleBuilder(f, "Decode").field(e.decode_).finish();
      break;
    case FetchError::Kind::LinkUnavailable:
      debug_form::TupleBuilder(f, "LinkUnavailable").field(e.message()).finish();
      break;
  }
}

}  // namespace tarnwell::communicator
