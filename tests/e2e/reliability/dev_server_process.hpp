#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tarnwell::reliability {

// One run of `tarnwell-dev` with HOME set to `home` on a port of its own. Killed with SIGKILL
// when it goes, if still running.
class DevServerProcess {
 public:
  // Starts it and waits up to `timeout` until it says that it serves. A start that fails on a
  // taken port (the controller API's is fixed, and other programs may hold it for a while) is
  // tried again until then. The error tells how it ended instead, with what it wrote to standard
  // error.
  static std::expected<DevServerProcess, std::string> start(
      const std::filesystem::path& binary, const std::filesystem::path& home,
      std::chrono::milliseconds timeout = std::chrono::seconds(30));

  DevServerProcess(DevServerProcess&& other) noexcept;
  // Kills the process held so far.
  DevServerProcess& operator=(DevServerProcess&& other) noexcept;
  DevServerProcess(const DevServerProcess&) = delete;
  ~DevServerProcess();

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }

  // SIGKILL, then reaps it.
  void kill();

 private:
  DevServerProcess(pid_t pid, std::uint16_t port) : pid_(pid), port_(port) {}
  // One start; `port_taken` tells whether it ended on a port in use.
  static std::expected<DevServerProcess, std::string> start_once(
      const std::filesystem::path& binary, const std::filesystem::path& home,
      std::chrono::steady_clock::time_point deadline, bool& port_taken);
  pid_t pid_;
  std::uint16_t port_;
};

}  // namespace tarnwell::reliability
