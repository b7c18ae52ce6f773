/*
 * Runs OpenSSL's certificate verification over the chain a host sent, against a store that holds
 * just the chosen certificates, and turns its complaints into one problem to report. The verify
 * callback records each error and overrides it, so a single run gathers them all in a vector
 * reached through the context's app data. Afterwards each complaint becomes a
 * `CertificateProblem`, and the one with the lowest `rank` is returned.
 */
#include "communicator/peer_chain_diagnosis.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <memory>

#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "communicator/certificate_text.hpp"
#include "communicator/openssl_handles.hpp"

namespace tarnwell::communicator {
namespace {

using Kind = CertificateProblem::Kind;
using Holder = CertificateProblem::Holder;

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
// Drops one reference on each certificate along with the stack, so whatever is pushed must bring a
// reference of its own.
struct ChainFree {
  void operator()(STACK_OF(X509) * chain) const { sk_X509_pop_free(chain, X509_free); }
};
using Chain = std::unique_ptr<STACK_OF(X509), ChainFree>;

// One complaint of the verification: its error, and the certificate it is about.
struct Complaint {
  int error;
  X509Handle certificate;
};

// Notes every complaint and lets the verification go on, so that each check runs.
int note_complaint(int ok, X509_STORE_CTX* context) {
  if (ok == 1) return 1;
  auto* complaints = static_cast<std::vector<Complaint>*>(X509_STORE_CTX_get_app_data(context));
  X509* certificate = X509_STORE_CTX_get_current_cert(context);
  // The context only lends its current certificate; the extra reference is the one the complaint's
  // handle gives back.
  if (certificate != nullptr) X509_up_ref(certificate);
  complaints->push_back({X509_STORE_CTX_get_error(context), X509Handle(certificate)});
  return 1;
}

// One certificate that can't be read discards the whole chain, since a verdict on a partial chain
// could blame the wrong thing. A push hands the reference to the stack, hence the release after
// it; when the push fails, the handle still frees the certificate.
Chain read_der(const std::vector<std::string>& sent) {
  Chain chain(sk_X509_new_null());
  for (const auto& der : sent) {
    if (!chain || der.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    X509Handle certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (!certificate || sk_X509_push(chain.get(), certificate.get()) == 0) return nullptr;
    (void)certificate.release();
  }
  return chain;
}

// The end of the text and a damaged block both end the loop, and the certificates read before it
// are kept. The caller treats an empty chain like a null one. The BIO reads `pem` in place, so
// that memory must outlive it.
Chain read_pem(std::string_view pem) {
  Chain chain(sk_X509_new_null());
  if (!chain || pem.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  BioHandle in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  while (in) {
    X509Handle certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!certificate || sk_X509_push(chain.get(), certificate.get()) == 0) break;
    (void)certificate.release();
  }
  return chain;
}

bool is_ip_address(std::string_view name) {
  const std::string text(name);
  // Large enough for either family: IPv4 fills 4 bytes, IPv6 all 16.
  unsigned char address[16];
  return inet_pton(AF_INET, text.c_str(), address) == 1 ||
         inet_pton(AF_INET6, text.c_str(), address) == 1;
}

bool holds(STACK_OF(X509) * chain, const X509* certificate) {
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    // Compares the certificates themselves, not the pointers: the chosen and the sent copies of
    // one certificate are separate objects.
    if (X509_cmp(sk_X509_value(chain, i), certificate) == 0) return true;
  }
  return false;
}

// The most basic first: whom to trust, then when, then for which name.
int rank(const CertificateProblem& problem) {
  switch (problem.kind) {
    case Kind::SelfSigned:
    case Kind::OtherCa:
    case Kind::OtherKey:
    case Kind::UnknownIssuer:
      return 0;
    case Kind::Expired:
    case Kind::NotYetValid:
      return 1;
    case Kind::NameMismatch:
      return 2;
    case Kind::Rejected:
      break;
  }
  // A general rejection comes last, so it is reported only when no complaint has a more precise
  // kind.
  return 3;
}

}  // namespace

std::optional<CertificateProblem> diagnose_peer_chain(const std::vector<std::string>& sent,
                                                      std::string_view chosen_pem,
                                                      std::string_view server_name) {
  Chain host = read_der(sent);
  Chain chosen = read_pem(chosen_pem);
  if (!host || sk_X509_num(host.get()) == 0 || !chosen || sk_X509_num(chosen.get()) == 0) {
    return std::nullopt;
  }
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
  if (!store || !context) return std::nullopt;
  for (int i = 0; i < sk_X509_num(chosen.get()); ++i) {
    X509_STORE_add_cert(store.get(), sk_X509_value(chosen.get(), i));
  }
  X509* leaf = sk_X509_value(host.get(), 0);
  // The leaf is passed to the verification by itself; the rest may help build a path but earn no
  // trust. If the host sent L, A, B, this holds A and B. Both stacks free their members, so each
  // certificate pushed here needs a second reference.
  Chain untrusted(sk_X509_new_null());
  for (int i = 1; untrusted && i < sk_X509_num(host.get()); ++i) {
    X509_up_ref(sk_X509_value(host.get(), i));
    sk_X509_push(untrusted.get(), sk_X509_value(host.get(), i));
  }
  if (!untrusted || X509_STORE_CTX_init(context.get(), store.get(), leaf, untrusted.get()) != 1) {
    return std::nullopt;
  }
  // What a TLS client checks of a server: its purpose, and the name it was reached by.
  X509_STORE_CTX_set_default(context.get(), "ssl_server");
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  // As gRPC does: any chosen certificate is trusted as it is, an intermediate one included.
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  const std::string name(server_name);
  // An address is matched against the certificate's IP entries and a name against its DNS names,
  // so a mismatch arrives under a different error code for each; the switch below handles both.
  if (is_ip_address(name)) {
    X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
  } else {
    X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  }
  std::vector<Complaint> complaints;
  // The app data and the callback must both be in place before the verification starts, because
  // the callback writes through that pointer without checking it.
  X509_STORE_CTX_set_app_data(context.get(), &complaints);
  X509_STORE_CTX_set_verify_cb(context.get(), note_complaint);
  // The result is ignored because the callback turns failures into passes; `complaints` holds the
  // outcome.
  X509_verify_cert(context.get());

  std::vector<std::string> chosen_subjects;
  for (int i = 0; i < sk_X509_num(chosen.get()); ++i) {
    chosen_subjects.push_back(subject_of(sk_X509_value(chosen.get(), i)));
  }
  std::optional<CertificateProblem> worst;
  for (const auto& complaint : complaints) {
    // A complaint may come without a certificate. The leaf then stands in, so the calls below have
    // one to read.
    const X509* certificate = complaint.certificate ? complaint.certificate.get() : leaf;
    CertificateProblem problem;
    // The chosen set is asked first: a leaf that the user also chose counts as `Chosen`, not
    // `Host`, unless a case below overrides it.
    problem.holder = holds(chosen.get(), certificate)   ? Holder::Chosen
                     : X509_cmp(certificate, leaf) == 0 ? Holder::Host
                                                        : Holder::Intermediate;
    problem.certificate = subject_of(certificate);
    problem.issuer = issuer_of(certificate);
    problem.chosen = chosen_subjects;
    switch (complaint.error) {
      case X509_V_ERR_CERT_HAS_EXPIRED:
        problem.kind = Kind::Expired;
        problem.time = readable_time(X509_get0_notAfter(certificate));
        break;
      case X509_V_ERR_CERT_NOT_YET_VALID:
        problem.kind = Kind::NotYetValid;
        problem.time = readable_time(X509_get0_notBefore(certificate));
        break;
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        problem.kind = Kind::SelfSigned;
        break;
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        // The root the host sent stands for the CA its certificates lead to.
        problem.kind = Kind::OtherCa;
        // The issuer must be taken before `certificate` is overwritten. For a leaf "L" sent with
        // the root "R", the complaint is about R, and the problem ends up with certificate L and
        // issuer R.
        problem.issuer = problem.certificate;
        problem.holder = Holder::Host;
        problem.certificate = subject_of(leaf);
        break;
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        // A chosen certificate of the issuer's name that did not fit: another key of that CA.
        problem.kind = std::ranges::find(chosen_subjects, problem.issuer) != chosen_subjects.end()
                           ? Kind::OtherKey
                           : Kind::UnknownIssuer;
        break;
      case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        problem.kind = Kind::OtherKey;
        break;
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        problem.kind = Kind::NameMismatch;
        // Set outright, since a leaf that is also among the chosen certificates would otherwise be
        // labelled `Chosen`.
        problem.holder = Holder::Host;
        problem.certificate = subject_of(leaf);
        problem.server_name = name;
        problem.names = host_names_of(leaf);
        break;
      default:
        problem.kind = Kind::Rejected;
        problem.detail = X509_verify_cert_error_string(complaint.error);
        break;
    }
    // The strict comparison keeps the earliest complaint among equals. With an expired date (1),
    // an unknown issuer (0) and a wrong name (2), in that order, the unknown issuer is returned.
    if (!worst || rank(problem) < rank(*worst)) worst = std::move(problem);
  }
  return worst;
}

}  // namespace tarnwell::communicator
