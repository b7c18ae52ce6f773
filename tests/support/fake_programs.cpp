/*
 * Writes shell scripts that stand in for the external programs and reads back the files they
 * leave. Each script is put together from a prelude, a run name and shared fragments, and the run
 * name picks both its control files and its records. The "recorded" marker links the two sides: a
 * script creates it after its records, and wait_for polls for it.
 */
#include "support/fake_programs.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

// Closes the quotes around each single quote and escapes it: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Sets the tools' search path and the record directory.
std::string prelude(const std::string& path, const std::filesystem::path& directory) {
  // The script sets its own search path, so it finds date, cat and the rest even when the caller's
  // PATH holds only the fakes.
  return "#!/bin/sh\nPATH=" + shell_quote(path) + "\ndir=" + shell_quote(directory.string()) + "\n";
}

// What every fake records; `run` names the run.
constexpr const char* kRecords = R"sh(rm -f "$dir/$run.recorded"
date +%s%N > "$dir/$run.start"
printf '%s\n' "$@" > "$dir/$run.args"
cp /proc/$$/environ "$dir/$run.environ"
readlink /proc/self/fd/0 > "$dir/$run.stdin"
readlink /proc/self/fd/7 7>&1 > "$dir/$run.stdout"
cat /proc/$PPID/comm > "$dir/$run.parent"
)sh";

// An emulator told to exit at once does so before anything else, as a program that fails on
// its arguments would.
constexpr const char* kEmulatorStart = R"sh(if [ "$1" = --help ]; then
  if [ -f "$dir/$run.help" ]; then cat "$dir/$run.help"; else echo "usage: $run [-t {iso7816,quorvex}]"; fi
  exit 0
fi
echo $$ >> "$dir/$run.runs"
if [ -f "$dir/$run.exit" ]; then
  if [ -f "$dir/$run.say" ]; then cat "$dir/$run.say" >&2; fi
  exit "$(cat "$dir/$run.exit")"
fi
)sh";

// Otherwise it runs on until it is ended, or dies when its lifetime is over, or forks a helper
// and waits for it.
constexpr const char* kEmulatorBody = R"sh(if [ -f "$dir/$run.lifetime" ]; then
  touch "$dir/$run.recorded"
  sleep "$(cat "$dir/$run.lifetime")"
  if [ -f "$dir/$run.say" ]; then cat "$dir/$run.say" >&2; fi
  date +%s%N > "$dir/$run.end"
  exit 3
fi
if [ -f "$dir/$run.fork" ]; then
  sleep 1000 &
  echo $! >> "$dir/$run.helpers"
  touch "$dir/$run.recorded"
  wait
  exit 0
fi
touch "$dir/$run.recorded"
exec sleep 1000
)sh";

// Must come before the records, which use $run in their file names: "usbip attach" gives attach,
// and an unlisted command gives sudo.
constexpr const char* kSudoRun = R"sh(case "$1 $2" in
  "usbip attach") run=attach ;;
  "usbip detach") run=detach ;;
  "systemctl restart") run=restart ;;
  *) run=sudo ;;
esac
)sh";

// The emulator's state is taken first, before any delay could change it. The chatty output is
// larger than a pipe's usual buffer, so a caller that does not drain both streams blocks the
// script. The marker precedes the message, signal and exit, so wait_for can return while the
// process is still ending.
constexpr const char* kSudoBody = R"sh(echo $$ >> "$dir/$run.runs"
if [ "$run" = detach ] && [ -f "$dir/softfido.runs" ]; then
  emulator=$(tail -n 1 "$dir/softfido.runs")
  awk '{print $3}' "/proc/$emulator/stat" > "$dir/detach.emulator_state" 2>/dev/null ||
    echo gone > "$dir/detach.emulator_state"
fi
if [ -f "$dir/chatty" ]; then
  head -c 1048576 /dev/zero
  head -c 1048576 /dev/zero >&2
fi
if [ -f "$dir/$run.sleep" ]; then sleep "$(cat "$dir/$run.sleep")"; fi
date +%s%N > "$dir/$run.end"
touch "$dir/$run.recorded"
if [ -f "$dir/$run.say" ]; then cat "$dir/$run.say" >&2; fi
if [ -f "$dir/$run.signal" ]; then kill -"$(cat "$dir/$run.signal")" $$; fi
exit "$(cat "$dir/$run.exit" 2>/dev/null || echo 0)"
)sh";

void write_program(const std::filesystem::path& file, const std::string& text) {
  // The temporary stream is closed at the end of this statement, so the text is complete and the
  // file no longer open for writing when it is run; Linux refuses to execute a file that is open
  // for writing.
  std::ofstream(file) << text;
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
}

}  // namespace

FakePrograms::FakePrograms() : directory_("tarnwell-fakes-") {
  const char* path = std::getenv("PATH");
  // Copied into a string now, because the variable is replaced at the end of the constructor.
  const std::string tools_path = path != nullptr ? path : "/usr/bin:/bin";

  const std::string head = prelude(tools_path, directory());
  for (const char* emulator : {"softfido", "vicc"}) {
    // The start fragment comes first so that --help and an immediate exit leave before anything is
    // recorded. By default the body ends in exec, so the process id in <run>.runs stays that of
    // the running emulator.
    write_program(directory() / emulator,
                  head + "run=" + emulator + "\n" + kEmulatorStart + kRecords + kEmulatorBody);
  }
  write_program(directory() / "sudo", head + kSudoRun + kRecords + kSudoBody);

  // path_ is declared after directory_ and so destroyed first: PATH is restored before the
  // directory goes.
  path_.emplace("PATH", directory().string() + ":" + tools_path);
}

void FakePrograms::set(std::string_view name, std::string_view value) const {
  std::ofstream(directory() / name) << value;
}

void FakePrograms::remove_program(std::string_view program) const {
  std::filesystem::remove(directory() / program);
}

void FakePrograms::leave_only_fakes_on_path() const { ::setenv("PATH", directory().c_str(), 1); }

int FakePrograms::runs(std::string_view run) const {
  // A fake that has not run yet has no such file, which reads as no lines and gives 0.
  return static_cast<int>(lines(std::string(run) + ".runs").size());
}

bool FakePrograms::wait_for(std::string_view run) const { return wait_for_in(directory(), run); }

// Each recording run deletes the old marker first. Until a new run gets that far, the marker of an
// earlier one still satisfies this wait.
bool FakePrograms::wait_for_in(const std::filesystem::path& directory, std::string_view run) {
  const auto marker = directory / (std::string(run) + ".recorded");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(marker)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string FakePrograms::read(std::string_view name) const {
  return read_file(directory() / name);
}

std::vector<std::string> FakePrograms::lines(std::string_view name) const {
  std::vector<std::string> result;
  std::istringstream in(read(name));
  // A final newline adds no entry, but empty lines in between are kept: "a\n\nb\n" gives three.
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::vector<std::string> FakePrograms::environment(std::string_view run) const {
  std::vector<std::string> result;
  std::istringstream in(read(std::string(run) + ".environ"));
  // Splits at NUL, since a value may itself contain newlines.
  for (std::string entry; std::getline(in, entry, '\0');) result.push_back(entry);
  return result;
}

// Throws when the record is missing or empty, so wait for the run first; the newline after the
// digits is ignored.
std::int64_t FakePrograms::time(std::string_view name) const { return std::stoll(read(name)); }

}  // namespace tarnwell::testing
