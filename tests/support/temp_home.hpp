#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarnwell::testing {

// A fresh temporary directory set as HOME for the test's lifetime; the earlier HOME and the
// directory's content are restored and removed afterwards.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path controller_directory() const { return path_ / ".tarnwell"; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_home_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace tarnwell::testing
