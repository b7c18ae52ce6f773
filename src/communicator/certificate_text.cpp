/*
 * Turns OpenSSL's certificate structures into readable strings: distinguished names, times, and
 * the hosts a certificate is for. Names are printed into a memory BIO, times are unpacked into a
 * `tm` before formatting, and hosts come from the subject alternative names, with the common names
 * as fallback. What OpenSSL allocates here sits in owning handles, so early returns free it too. A
 * value that can't be read becomes an empty string or is left out of its list.
 */
#include "communicator/certificate_text.hpp"

#include <arpa/inet.h>

#include <ctime>
#include <memory>

#include <fmt/format.h>
#include <openssl/x509v3.h>

#include "communicator/openssl_handles.hpp"

namespace tarnwell::communicator {
namespace {

// Frees the names along with the stack that holds them; freeing only the stack would leak its
// entries.
struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

// Uses the stored length instead of looking for a terminator, so a zero byte inside a name stays
// visible in the result and doesn't cut it short.
std::string ascii_of(const ASN1_STRING* text) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                     static_cast<std::size_t>(ASN1_STRING_length(text)));
}

// A certificate holds an address as raw bytes in network order, which is what `inet_ntop` takes.
// The length alone tells the family: 4 bytes are IPv4, 16 are IPv6, and any other length gives an
// empty string.
std::string address_of(const ASN1_OCTET_STRING* address) {
  const int length = ASN1_STRING_length(address);
  const int family = length == 4 ? AF_INET : length == 16 ? AF_INET6 : 0;
  char text[INET6_ADDRSTRLEN] = {};
  if (family == 0 ||
      inet_ntop(family, ASN1_STRING_get0_data(address), text, sizeof text) == nullptr) {
    return "";
  }
  return text;
}

std::vector<std::string> common_names_of(const X509* cert) {
  std::vector<std::string> names;
  const X509_NAME* subject = X509_get_subject_name(cert);
  // Each search resumes after the index it is given, so -1 starts at the first entry and a
  // negative result ends the loop. A subject may hold several common names.
  for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
       i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
    unsigned char* utf8 = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
    // The conversion allocates a new UTF-8 buffer, which has to be freed even when the name is
    // empty. On failure the length is negative and the pointer is still null.
    std::unique_ptr<unsigned char, OpenSslFree> owned(utf8);
    if (length > 0) names.emplace_back(reinterpret_cast<char*>(utf8), length);
  }
  return names;
}

}  // namespace

std::string name_text(const X509_NAME* name) {
  BioHandle out(BIO_new(BIO_s_mem()));
  if (!out) return "";
  // RFC 2253 order, with UTF-8 left as it is instead of escaped.
  X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* text = nullptr;
  // This only points into the BIO's own buffer, so the text is copied before `out` releases it.
  const long size = BIO_get_mem_data(out.get(), &text);
  return size > 0 ? std::string(text, static_cast<std::size_t>(size)) : "";
}

std::string subject_of(const X509* cert) { return name_text(X509_get_subject_name(cert)); }

std::string issuer_of(const X509* cert) { return name_text(X509_get_issuer_name(cert)); }

std::string iso_time(const ASN1_TIME* time) {
  std::tm tm{};
  // The null test must come first: `ASN1_TIME_to_tm` reads a null time as the current time, which
  // would then pass for the certificate's.
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return "";
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Seconds are cut off, not rounded: 10:00:59 reads as 10:00.
std::string readable_time(const ASN1_TIME* time) {
  std::tm tm{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1) return "";
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min);
}

std::vector<std::string> host_names_of(const X509* cert) {
  std::vector<std::string> names;
  // The decoded names belong to the caller. The result is null when the extension is absent or
  // can't be decoded; the loop is then skipped and the common names are used.
  std::unique_ptr<GENERAL_NAMES, GeneralNamesFree> alternatives(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives.get(), i);
    // `d` is a union, so the type has to be tested before a member is read. Names of other types,
    // such as e-mail addresses, are passed over.
    if (name->type == GEN_DNS) names.push_back(ascii_of(name->d.dNSName));
    if (name->type == GEN_IPADD) {
      if (auto address = address_of(name->d.iPAddress); !address.empty()) names.push_back(address);
    }
  }
  // Checkers read the common name only when a certificate has no names of the other kinds.
  return names.empty() ? common_names_of(cert) : names;
}

}  // namespace tarnwell::communicator
