#pragma once

#include <expected>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "api/server.hpp"
#include "base/filesystem.hpp"
#include "config/key_value_controller_repo.hpp"

namespace tarnwell::bench {

// The controller API on a free port of 127.0.0.1, serving one stored "Any" Cryptoki
// configuration for "communicator.example" (group 0xAB12) whose certificate file exists, from the
// store under $HOME, which the caller points at a scratch folder. The repository holds the only
// store handle, as in the product. The error says which step failed.
inline std::expected<std::unique_ptr<api::HttpServer>, std::string> serve_one_configuration() {
  const filesystem::FileSystem fs;
  if (!fs.ensure_controller_directory_structure_exists()) {
    return std::unexpected("no controller directory");
  }
  auto store = config::open_store(fs.get_controller_directory().value() / "store");
  if (!store) return std::unexpected(store.error());
  auto repo = std::make_shared<config::KeyValueControllerRepo>(std::move(*store));
  if (!repo->set_interface_configuration({"communicator.example", {0xAB, 0x12}, true},
                                         config::CryptographicInterface::Cryptoki, std::nullopt)) {
    return std::unexpected("cannot store the configuration");
  }
  std::ofstream(fs.construct_certificate_filepath("communicator.example").value()) << "PEM\n";
  auto shared = std::make_shared<api::SharedState>();
  shared->state = api::State{repo, fs};
  auto server = api::start_controller_server(shared, 0);
  if (!server) return std::unexpected(server.error().message());
  return std::move(*server);
}

}  // namespace tarnwell::bench
