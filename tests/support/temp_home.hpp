#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwell::testing {

// A fresh directory "<prefix>XXXXXX" in the system's temporary folder for the object's lifetime;
// removed with its content afterwards (its own permissions restored first, in case a test took
// them away). Throws std::runtime_error when it cannot be made.
class TempDirectory {
 public:
  explicit TempDirectory(std::string_view prefix);
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets the environment variable `name` to `value` for the object's lifetime; its earlier value,
// or its absence, is restored afterwards.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const std::string& value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

// A fresh temporary directory set as HOME for the test's lifetime; the earlier HOME and the
// directory's content are restored and removed afterwards.
class TempHome {
 public:
  TempHome();

  const std::filesystem::path& path() const { return directory_.path(); }
  std::filesystem::path controller_directory() const { return path() / ".tarnwell"; }

 private:
  TempDirectory directory_;
  ScopedEnvironmentVariable home_;
};

// Reads a whole file; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace tarnwell::testing
