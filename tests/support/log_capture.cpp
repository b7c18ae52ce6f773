#include "support/log_capture.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <stdexcept>

#include "base/logger.hpp"
#include "communicator/link_loader.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {

LogCapture::LogCapture(std::string_view spec) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-log-XXXXXX").string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  path_ = pattern;
  auto filter = logger::Filter::parse(spec);
  filter.set_default(logger::LevelFilter::Info);
  filter.set_default_for(communicator::kGrpcLogTarget, logger::LevelFilter::Warn);
  logger::install(std::move(filter),
                  filesystem::File(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)));
}

LogCapture::~LogCapture() {
  logger::install(logger::Filter::parse("off"), filesystem::File());
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::string LogCapture::text() const { return read_file(path_); }

}  // namespace tarnwell::testing
