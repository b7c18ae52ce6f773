#pragma once

#include <string>

#include "base/debug_form.hpp"
#include "base/json.hpp"

namespace tarnwell::api {

// What the certificate endpoint tells an adapter.
struct CertificateResponse {
  // Absolute path of the host's stored certificate file; valid UTF-8.
  std::string certificate_path;

  friend bool operator==(const CertificateResponse&, const CertificateResponse&) = default;
};

// `{"certificate_path":"/p"}`.
json::Json to_json(const CertificateResponse& value);

void debug_fmt(debug_form::Formatter& f, const CertificateResponse& value);

}  // namespace tarnwell::api
