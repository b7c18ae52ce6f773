/*
 * Gives the certificate answer its two forms: a JSON object for the client and a debug record for
 * the log.
 */
#include "api/certificate_response.hpp"

namespace tarnwell::api {

json::Json to_json(const CertificateResponse& value) {
  json::Json object = json::Json::object();
  object["certificate_path"] = value.certificate_path;
  return object;
}

void debug_fmt(debug_form::Formatter& f, const CertificateResponse& value) {
  debug_form::RecordBuilder(f, "CertificateResponse")
      .field("certificate_path", value.certificate_path)
      .finish();
}

}  // namespace tarnwell::api
