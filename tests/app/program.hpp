#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The real program started as a user starts it, for the tests of tests/app.
namespace tarnwell::testing {

// How a run of the program is started besides its HOME.
struct ProgramOptions {
  // Environment variables to set, or to unset (nothing); TARNWELL_LOG is unset unless given.
  std::map<std::string, std::optional<std::string>> environment;
  // The program's arguments; one the program ignores by default.
  std::vector<std::string> arguments = {"--ignored-argument"};
  // The usual umask of a desktop session, under which the program must keep its files private.
  mode_t umask = 022;
};

// The environment of a run without a display: start-up failures then go to standard error only.
inline const std::map<std::string, std::optional<std::string>> kWithoutDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};

// One run of the program; killed if still running at the end of the test.
class Program {
 public:
  // Starts the program with HOME (or no HOME, when `home` is empty) unless `options.environment`
  // names HOME.
  explicit Program(const std::filesystem::path& home, ProgramOptions options = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The exit status once the program has ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool running() { return !wait(std::chrono::milliseconds(0)).has_value(); }
  pid_t pid() const { return pid_; }
  std::string standard_output() const;
  std::string standard_error() const;

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path output_path_;
  std::filesystem::path error_path_;
};

// Polls `done` every 20 ms until it holds or `timeout` has passed; whether it held.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace tarnwell::testing
