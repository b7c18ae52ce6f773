/*
 * Fills a store on disk through the configuration repository, reads it back through a fresh one,
 * or works on the store's files directly. Saving and reading each open the store for the length of
 * one call, so calls on the same folder must follow one another. The lookup, damage and listing
 * functions go by file names and bytes alone and never open the store.
 */
#include "support/store_files.hpp"

#include <fstream>
#include <stdexcept>
#include <string>

#include "config/key_value_controller_repo.hpp"

namespace tarnwell::testing {
namespace {

config::KeyValueControllerRepo open_repo(const std::filesystem::path& folder) {
  auto store = config::open_store(folder);
  if (!store) throw std::runtime_error("cannot open the store: " + store.error());
  return config::KeyValueControllerRepo(std::move(*store));
}

}  // namespace

void save_tools(const std::filesystem::path& folder, int first, int count) {
  // The store makes its own folder, not the folders above it.
  std::filesystem::create_directories(folder.parent_path());
  auto repo = open_repo(folder);
  for (int n = first; n < first + count; ++n) {
    if (!repo.set_interface_configuration({"h", {0xAB}, true},
                                          config::CryptographicInterface::Cryptoki,
                                          "tool-" + std::to_string(n))) {
      throw std::runtime_error("save failed");
    }
  }
}

void save_tools_across_a_restart(const std::filesystem::path& folder, int count) {
  // With a count of 5 this saves tool-0 and tool-1, then tool-2 to tool-4 after a second open. A
  // count of 1 leaves the first run empty, so nothing is there to move into a table file.
  save_tools(folder, 0, count / 2);
  save_tools(folder, count / 2, count - count / 2);
}

StoredTools stored_tools(const std::filesystem::path& folder) {
  auto repo = open_repo(folder);
  StoredTools found;
  auto listed = repo.get_configured_tools(config::CryptographicInterface::Cryptoki);
  if (!listed) throw std::runtime_error("cannot read the tool list");
  for (const auto& tool : *listed) found.listed.insert(tool.value_or("<Any>"));
  // Every tool a save may have written is named "tool-<n>" with n below a thousand.
  for (int n = 0; n < 1000; ++n) {
    const std::string tool = "tool-" + std::to_string(n);
    auto stored = repo.get_interface_configuration(config::CryptographicInterface::Cryptoki, tool);
    // The outer result fails on a read error; an empty inner one only means that nothing is stored
    // for this name, so the tool is left out.
    if (!stored) throw std::runtime_error("cannot read a configuration");
    if (*stored) found.configured.insert(tool);
  }
  return found;
}

std::filesystem::path table_file(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".ldb") return entry.path();
  }
  return {};
}

std::filesystem::path write_ahead_log(const std::filesystem::path& folder) {
  std::filesystem::path newest;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const auto& path = entry.path();
    if (path.extension() != ".log") continue;
    // Compared as numbers, because as text "1000000" would sort before "999999".
    if (newest.empty() || std::stoull(path.stem().string()) > std::stoull(newest.stem().string())) {
      newest = path;
    }
  }
  return newest;
}

void flip_bytes(const std::filesystem::path& file, std::size_t offset, std::size_t count) {
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  for (std::size_t i = offset; i < offset + count; ++i) {
    stream.seekg(static_cast<std::streamoff>(i));
    const int byte = stream.get();
    // Reading moved the position on by one, so it is set back to overwrite the same byte; 0x0F
    // becomes 0xF0, and a second flip restores it.
    stream.seekp(static_cast<std::streamoff>(i));
    stream.put(static_cast<char>(~byte));
  }
  // A failed open or a range past the end leaves the stream failed through all later steps, so one
  // check at the end is enough.
  if (!stream) throw std::runtime_error("cannot flip bytes of " + file.string());
}

std::set<std::string> folder_listing(const std::filesystem::path& folder) {
  std::set<std::string> listing;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // Every open, refused or not, starts the store's own text log afresh.
    if (name == "LOCK" || name.starts_with("LOG")) continue;
    const auto size = entry.is_regular_file() ? entry.file_size() : 0;
    listing.insert(name + " " + std::to_string(size));
  }
  return listing;
}

}  // namespace tarnwell::testing
