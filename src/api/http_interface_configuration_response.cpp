#include "api/http_interface_configuration_response.hpp"

namespace tarnwell::api {

json::Json to_json(const HttpInterfaceConfigurationResponse& value) {
  json::Json object = json::Json::object();
  object["communicator_hostname"] = value.communicator_hostname;
  object["communicator_certificate_path"] = value.communicator_certificate_path;
  // A byte vector converts to an array of numbers; only json::binary would make it binary.
  object["group_id"] = value.group_id;
  return object;
}

void debug_fmt(debug_form::Formatter& f, const HttpInterfaceConfigurationResponse& value) {
  debug_form::RecordBuilder(f, "HttpInterfaceConfigurationResponse")
      .field("communicator_hostname", value.communicator_hostname)
      .field("communicator_certificate_path", value.communicator_certificate_path)
      .field("group_id", value.group_id)
      .finish();
}

}  // namespace tarnwell::api
