/*
 * Asks the controller API on port 11115 for each configuration as the adapters would, and compares
 * status and body with what the scenario applied before. The expected body is put together from
 * the scenario's host, the stored certificate's path and the served group's identifier, so the
 * check has to run after those steps.
 */
#include "e2e/app/harness/controller_api_check.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "e2e/test_communicator_program/served_groups.hpp"
#include "support/keep_alive_client.hpp"

namespace tarnwell::testing::e2e {

using json::Json;

namespace {

// An unknown name is a mistake in the table below, not a result of the app, hence the abort.
const ServedGroup& served(std::string_view name) {
  for (const auto& group : served_groups()) {
    if (group.name == name) return group;
  }
  std::abort();
}

}  // namespace

void check_controller_api(const Scenario& scenario) {
  // Where the app keeps the host's certificate: its name with "." made "_".
  std::string stored_name = scenario.host;
  for (char& c : stored_name) {
    if (c == '.') c = '_';
  }
  const std::string stored = (std::filesystem::path(std::getenv("HOME")) / ".tarnwell" /
                              "certificates" / (stored_name + "_certificate.pem"))
                                 .string();
  auto reply_for = [&](std::string_view group) {
    Json bytes = Json::array();
    // Unsigned, so that a byte such as 0xAB is listed as 171 and not as -85.
    for (unsigned char byte : served(group).identifier) bytes.push_back(byte);
    return Json{{"communicator_hostname", scenario.host},
                {"communicator_certificate_path", stored},
                {"group_id", bytes}};
  };
  struct Request {
    const char* path;
    const char* group;
  };
  // The groups repeat the scenario's choices and change with them. No entry was made for "other",
  // so it gets the group of "Any", as does a request without a tool.
  const Request requests[] = {
      {"/webauthn/configuration", "Team laptops"},
      {"/cryptoki/configuration?tool=firefox", "Team laptops"},
      {"/cryptoki/configuration?tool=other", "Release signing"},
      {"/cryptoki/configuration", "Release signing"},
      // Saved by the Apply whose emulator could not start.
      {"/pcsc/configuration", "Team laptops"},
  };
  KeepAliveClient client(11115);
  for (const Request& request : requests) {
    const auto result = client.get(request.path);
    if (!result) fail(scenario, request.path, "no answer from the controller API");
    // The body is compared as text, so key order and spacing count too.
    expect(scenario, request.path, Json{{"status", result->status}, {"body", result->body}},
           Json{{"status", 200}, {"body", reply_for(request.group).dump()}});
  }
}

}  // namespace tarnwell::testing::e2e
