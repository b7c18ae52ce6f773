#pragma once

#include <string>
#include <vector>

#include <openssl/asn1.h>
#include <openssl/x509.h>

// How certificates' names and times are written for people.
namespace tarnwell::communicator {

// A distinguished name, most significant part last ("CN=Test CA,O=Example"), UTF-8 as it is;
// empty when it cannot be printed.
std::string name_text(const X509_NAME* name);

// The certificate's subject and issuer as `name_text` writes them.
std::string subject_of(const X509* cert);
std::string issuer_of(const X509* cert);

// ISO 8601 in UTC to the second ("2027-01-05T10:00:00Z"); empty for a time OpenSSL can't read.
std::string iso_time(const ASN1_TIME* time);

// To the minute, for a sentence ("2027-01-05 10:00 UTC"); empty as above.
std::string readable_time(const ASN1_TIME* time);

// The host names and addresses a server certificate is for: its DNS names and IP addresses
// (written as addresses are written), or its common names when it has neither.
std::vector<std::string> host_names_of(const X509* cert);

}  // namespace tarnwell::communicator
