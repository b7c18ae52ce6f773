#pragma once

#include <string>
#include <vector>

#include "base/debug_form.hpp"

namespace tarnwell::communicator {

// What is wrong with the certificates a host sent, judged against the chosen certificate file.
struct CertificateProblem {
  enum class Kind {
    // `certificate` is past `time`, its end of validity.
    Expired,
    // `certificate` is valid only from `time`.
    NotYetValid,
    // The host's certificate is signed by itself, and it is not among the chosen ones.
    SelfSigned,
    // The host sent a root, `issuer`, that is not among the chosen ones.
    OtherCa,
    // `certificate`'s issuer, `issuer`, has the name of a chosen certificate but another key.
    OtherKey,
    // `certificate`'s issuer, `issuer`, is neither chosen nor sent: either the chosen file is
    // another CA's, or the host leaves out an intermediate certificate.
    UnknownIssuer,
    // The host's certificate is not for `server_name`; it is for `names`.
    NameMismatch,
    // OpenSSL refused the chain for a reason of its own, `detail`, about `certificate`.
    Rejected,
  };
  // Whose `certificate` it is.
  enum class Holder { Host, Intermediate, Chosen };

  Kind kind = Kind::Rejected;
  Holder holder = Holder::Host;
  // Subjects, as `name_text` writes them.
  std::string certificate;
  std::string issuer;
  // The subjects of the chosen file's certificates, in the file's order.
  std::vector<std::string> chosen;
  // A time as `readable_time` writes it.
  std::string time;
  std::string server_name;
  std::vector<std::string> names;
  std::string detail;
};

// `CertificateProblem { kind: Expired, holder: Host, certificate: "...", ... }`, with the fields
// its kind uses.
void debug_fmt(debug_form::Formatter& f, const CertificateProblem& problem);

}  // namespace tarnwell::communicator
