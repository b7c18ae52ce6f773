#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwell::testing {

// Installs the process logger on a temporary file with filter `spec` (default level Info and
// gRPC's target at Warn unless `spec` names it, as at start-up) for the test's lifetime; `text()`
// is everything logged since.
class LogCapture {
 public:
  explicit LogCapture(std::string_view spec = "tarnwell=trace");
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const;
  bool contains(std::string_view needle) const { return text().find(needle) != std::string::npos; }

 private:
  std::filesystem::path path_;
};

}  // namespace tarnwell::testing
