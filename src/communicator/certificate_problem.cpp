/*
 * Writes a `CertificateProblem` as one debug record. Kind, holder and certificate open every
 * record; the kind then decides which further fields follow, so members that kind does not use are
 * left out instead of showing up empty.
 */
#include "communicator/certificate_problem.hpp"

namespace tarnwell::communicator {
namespace {

// The switch names every enumerator and has no default, so a compiler that warns of unhandled ones
// points here when a kind is added. `Rejected` leaves through the last return, which keeps a
// string coming back on every path.
const char* kind_name(CertificateProblem::Kind kind) {
  switch (kind) {
    case CertificateProblem::Kind::Expired:
      return "Expired";
    case CertificateProblem::Kind::NotYetValid:
      return "NotYetValid";
    case CertificateProblem::Kind::SelfSigned:
      return "SelfSigned";
    case CertificateProblem::Kind::OtherCa:
      return "OtherCa";
    case CertificateProblem::Kind::OtherKey:
      return "OtherKey";
    case CertificateProblem::Kind::UnknownIssuer:
      return "UnknownIssuer";
    case CertificateProblem::Kind::NameMismatch:
      return "NameMismatch";
    case CertificateProblem::Kind::Rejected:
      break;
  }
  return "Rejected";
}

const char* holder_name(CertificateProblem::Holder holder) {
  switch (holder) {
    case CertificateProblem::Holder::Intermediate:
      return "Intermediate";
    case CertificateProblem::Holder::Chosen:
      return "Chosen";
    case CertificateProblem::Holder::Host:
      break;
  }
  return "Host";
}

}  // namespace

void debug_fmt(debug_form::Formatter& f, const CertificateProblem& problem) {
  using Kind = CertificateProblem::Kind;
  debug_form::RecordBuilder record(f, "CertificateProblem");
  // `Raw` writes the enum names bare, while the certificate's subject is written as a quoted
  // string.
  record.field("kind", debug_form::Raw{kind_name(problem.kind)})
      .field("holder", debug_form::Raw{holder_name(problem.holder)})
      .field("certificate", problem.certificate);
  switch (problem.kind) {
    case Kind::Expired:
    case Kind::NotYetValid:
      record.field("time", problem.time);
      break;
    // These four kinds turn on who signed, so the issuer stands next to the chosen subjects for
    // comparison. Under `OtherKey` the issuer's name also appears in `chosen`, and only the kind
    // tells that the keys differ.
    case Kind::SelfSigned:
    case Kind::OtherCa:
    case Kind::OtherKey:
    case Kind::UnknownIssuer:
      record.field("issuer", problem.issuer).field("chosen", problem.chosen);
      break;
    case Kind::NameMismatch:
      record.field("server_name", problem.server_name).field("names", problem.names);
      break;
    case Kind::Rejected:
      record.field("detail", problem.detail);
      break;
  }
  // Closed after the switch, because the fields added there belong inside the record.
  record.finish();
}

}  // namespace tarnwell::communicator
