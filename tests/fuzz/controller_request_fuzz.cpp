// A request target (path and query, as sent) through the controller API's request handling, on
// a real store with configurations and certificates. Every target gets one of the API's replies;
// a 200 is JSON, and any path it names lies directly in the certificate folder.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "api/answer.hpp"
#include "base/json.hpp"
#include "config/key_value_controller_repo.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace tarnwell;

// Configured hosts, some with names that look like paths; each has its certificate stored.
constexpr const char* kHosts[] = {"kept.example", "a/../b", "..", "%2e", "h\xC3\xA9"};

// A home of its own (the certificates are stored below it), with the store in it.
struct Backend {
  Backend() : state(make_state(home.path)) {}
  static api::State make_state(const std::filesystem::path& home) {
    if (!filesystem::FileSystem().ensure_controller_directory_structure_exists()) std::abort();
    auto store = config::open_store(home / ".tarnwell" / "store");
    if (!store) std::abort();
    auto repo = std::make_shared<config::KeyValueControllerRepo>(*store);
    const filesystem::FileSystem fs;
    int i = 0;
    for (const char* host : kHosts) {
      std::ofstream(fs.construct_certificate_filepath(host).value()) << host;
      const auto interface = static_cast<config::CryptographicInterface>(i % 3);
      const config::Tool tool = i < 3 ? config::Tool() : config::Tool(host);
      if (!repo->set_interface_configuration({host, {static_cast<std::uint8_t>(i)}, i % 2 == 0},
                                             interface, tool)) {
        std::abort();
      }
      ++i;
    }
    // A configuration whose host has no certificate.
    if (!repo->set_interface_configuration({"no.certificate", {}, true},
                                           config::CryptographicInterface::Cryptoki, "lost")) {
      std::abort();
    }
    return {repo, fs};
  }
  fuzz::FuzzHome home;
  api::State state;
};

void check_path(const json::Json& body, const char* key, const std::filesystem::path& folder) {
  const auto found = body.find(key);
  if (found == body.end()) return;
  if (!found->is_string()) std::abort();
  const std::filesystem::path path = found->get<std::string>();
  if (path.parent_path() != folder || !path.filename().string().ends_with("_certificate.pem")) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Backend backend;
  static const std::filesystem::path folder = backend.home.path / ".tarnwell" / "certificates";
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const auto reply = api::answer_get(backend.state, target);
  switch (reply.status) {
    case 200: {
      if (reply.content_type != "application/json") std::abort();
      auto body = json::parse_strict(reply.body);
      if (!body || !body->is_object()) std::abort();
      check_path(*body, "communicator_certificate_path", folder);
      check_path(*body, "certificate_path", folder);
      break;
    }
    case 400:
    case 404:
      break;
    case 500:
      // Only for a certificate path that JSON cannot carry.
      if (!reply.body.empty()) std::abort();
      break;
    default:
      std::abort();
  }
  return 0;
}
