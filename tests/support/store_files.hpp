#pragma once

#include <cstddef>
#include <filesystem>
#include <set>
#include <string>

#include <leveldb/env.h>

namespace tarnwell::testing {

// Saves `count` configurations in the store in `folder`, for the tools "tool-<first>" onwards
// of Cryptoki, each through one repository call, and closes the store again. Throws
// std::runtime_error when the store cannot be opened or a save fails.
void save_tools(const std::filesystem::path& folder, int first, int count);

// The same, in two runs: the first half ends up in a table file, the second in the write-ahead
// log, as after a restart in between.
void save_tools_across_a_restart(const std::filesystem::path& folder, int count);

// What a fresh open of the store in `folder` holds for Cryptoki: the tools with a stored
// configuration and the tools in its tool list. Throws std::runtime_error when it cannot be
// opened or read.
struct StoredTools {
  std::set<std::string> configured;
  std::set<std::string> listed;
};
StoredTools stored_tools(const std::filesystem::path& folder);

// The store's current write-ahead log (its highest-numbered ".log" file); empty when none.
std::filesystem::path write_ahead_log(const std::filesystem::path& folder);

// The store's first table file (".ldb"); empty when none.
std::filesystem::path table_file(const std::filesystem::path& folder);

// Inverts `count` bytes of `file` from `offset` on, where a damaged sector would.
void flip_bytes(const std::filesystem::path& file, std::size_t offset, std::size_t count);

// The names and sizes of the files in `folder` that hold records, to see that none was touched
// (the lock and the store's text log are left out).
std::set<std::string> folder_listing(const std::filesystem::path& folder);

}  // namespace tarnwell::testing
