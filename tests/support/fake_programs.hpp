#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_home.hpp"

namespace tarnwell::testing {

// Fake `softfido`, `sudo` and `vicc` in a temporary directory that is put first on PATH for the
// fixture's lifetime (the earlier PATH is restored afterwards). Every run of a fake records
// files named after the run: "softfido", "vicc", and for `sudo` "attach", "detach" or "restart"
// after the command it was given:
//   <run>.runs      one line per run: its process id
//   <run>.start     the time of its start in nanoseconds (date +%s%N); <run>.end, for `sudo`,
//                   the time just before it exits
//   <run>.args      its arguments, one per line
//   <run>.environ   its environment, NUL-separated
//   <run>.stdin, <run>.stdout   what its descriptors 0 and 1 are (readlink)
//   <run>.parent    the command name of its parent process
//   <run>.helpers   for an emulator told to fork: its helper's process id, one line per run
//   detach.emulator_state   the state letter of the latest `softfido` (from /proc) when the
//                   detach ran, or "gone"
// An emulator told to exit at once records only its run. Asked for `--help`, an emulator prints
// <run>.help, or else a usage line that offers the card type "quorvex", and records nothing.
// Control files, written with `set` before the run:
//   <run>.exit      exit code: `sudo` exits with it (default 0); `softfido` and `vicc` exit with
//                   it at once instead of running on
//   <run>.say       text the run writes to its standard error before it exits
//   <run>.lifetime  `softfido` and `vicc` run this many seconds, then exit with 3 (recording
//                   the time in <run>.end)
//   <run>.fork      `softfido` and `vicc` start a helper (`sleep`) and wait for it, without exec
//   <run>.signal    `sudo` ends by this signal, sent to itself
//   <run>.sleep     `sudo` sleeps this many seconds before it exits
//   chatty          `sudo` writes 1 MiB to its output and 1 MiB to its error
class FakePrograms {
 public:
  FakePrograms();

  const std::filesystem::path& directory() const { return directory_.path(); }

  // Writes the control file `name` with `value`.
  void set(std::string_view name, std::string_view value) const;
  // Deletes the fake `program`, so that it is missing from PATH.
  void remove_program(std::string_view program) const;
  // Leaves only the fakes on PATH: `bash` and every other program cannot be found.
  void leave_only_fakes_on_path() const;

  // How many times `run` has run.
  int runs(std::string_view run) const;
  // Waits (up to thirty seconds) until the latest run of `run` has written all its records.
  bool wait_for(std::string_view run) const;
  // The same for the fakes in `directory`, as a process that does not own them sees them.
  static bool wait_for_in(const std::filesystem::path& directory, std::string_view run);
  // The content of the record file `name` ("softfido.args"); empty when there is none.
  std::string read(std::string_view name) const;
  std::vector<std::string> lines(std::string_view name) const;
  // The environment of the latest run of `run`, one "NAME=value" per entry.
  std::vector<std::string> environment(std::string_view run) const;
  // A time record ("attach.start") in nanoseconds.
  std::int64_t time(std::string_view name) const;

 private:
  TempDirectory directory_;
  std::optional<ScopedEnvironmentVariable> path_;
};

}  // namespace tarnwell::testing
