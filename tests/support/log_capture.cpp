/*
 * Points the process-wide logger at a temporary file while the object lives, and reads that file
 * back as text.
 */
#include "support/log_capture.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>

#include "app/program_log_filter.hpp"
#include "base/logger.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {

LogCapture::LogCapture(std::string_view spec) {
  // mkstemp writes the unique name over the six X's, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-log-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  path_ = pattern;
  logger::install(app::program_log_filter(spec),
                  filesystem::File(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)));
}

LogCapture::~LogCapture() {
  // Takes the logger off the file before the file is removed.
  logger::install(logger::Filter::parse("off"), filesystem::File());
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::string LogCapture::text() const { return read_file(path_); }

}  // namespace tarnwell::testing
