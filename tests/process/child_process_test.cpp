/*
 * Runs real shell commands through ChildProcess and checks how they are started, waited for,
 * logged and ended. The helpers build an sh command and spawn it, and many scripts report back
 * through files in a scratch folder, which a test reads once the child has ended or wait_for_lines
 * has seen enough ids. Several tests compare child_processes() with an exact list, so a child left
 * over from an earlier test in the same process would make them fail.
 */
#include "process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "support/child_processes.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::process {
namespace {

using testing::child_processes;
using testing::read_file;

// `script` run by sh; `$1` is `argument`.
Command sh(std::string script, std::string argument = "", Streams streams = Streams::Inherited) {
  // After -c and the script, sh takes the next word as $0. The second "sh" fills that place;
  // without it the argument would become $0 and $1 would be empty.
  return Command{"sh", {"-c", std::move(script), "sh", std::move(argument)}, {}, streams};
}

// A fatal gtest assertion cannot be used in a function that returns a value, so a failed start
// throws instead, and gtest reports that as a failure of the running test.
ChildProcess spawn(const Command& command) {
  auto child = ChildProcess::spawn(command);
  if (!child) throw std::runtime_error(debug_form::debug(child.error()));
  return std::move(*child);
}

// A scratch directory (and HOME, which nothing here reads).
class ChildProcessTest : public ::testing::Test {
 protected:
  std::string file(const char* name) const { return (scratch_.path() / name).string(); }
  testing::TempHome scratch_;
};

TEST_F(ChildProcessTest, PassesArgumentsAsTheyStandAndTheEnvironmentWithExtras) {
  ::setenv("TARNWELL_TEST_REPLACED", "old", 1);
  // Here "first word" is $0, the quoted words are $1 and the output path is $2. Joining the
  // arguments into one command line on the way would split them at their spaces or lose the
  // quotes.
  Command command{"sh",
                  {"-c", "printf '%s\\n' \"$0\" \"$1\" > \"$2\"; env > \"$2.env\"", "first word",
                   "two 'quoted' words", file("out")},
                  {{"TARNWELL_TEST_REPLACED", "new"}, {"TARNWELL_TEST_ADDED", "1"}}};
  auto status = spawn(command).wait();
  ::unsetenv("TARNWELL_TEST_REPLACED");

  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->success());
  EXPECT_EQ(read_file(file("out")), "first word\ntwo 'quoted' words\n");
  // sh lists its environment in an order of its own: a leading newline lets every line match.
  const std::string env = "\n" + read_file(file("out.env"));
  EXPECT_NE(env.find("\nTARNWELL_TEST_REPLACED=new\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("TARNWELL_TEST_REPLACED=old"), std::string::npos);
  EXPECT_NE(env.find("\nTARNWELL_TEST_ADDED=1\n"), std::string::npos);
  // HOME is not among the extras, so finding it shows that they are added to the inherited
  // environment and do not take its place.
  EXPECT_NE(env.find("HOME=" + scratch_.path().string()), std::string::npos);
}

TEST_F(ChildProcessTest, ReportsAProgramThatCannotBeStarted) {
  // A file made by ofstream has no execute permission, so starting it fails with EACCES although
  // it exists.
  std::ofstream(file("not-executable")) << "#!/bin/sh\n";
  const std::pair<std::string, int> cases[] = {
      {"tarnwell-no-such-program", ENOENT},
      {file("not-executable"), EACCES},
  };
  for (const auto& [program, error] : cases) {
    auto child = ChildProcess::spawn(Command{program, {}, {}, Streams::LoggedWithoutInput});
    ASSERT_FALSE(child.has_value()) << program;
    // The failure to execute comes back from spawn itself as an errno value, not later as an exit
    // status such as 127.
    EXPECT_EQ(child.error().value(), error) << program;
  }
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST_F(ChildProcessTest, WaitGivesHowTheChildEndedAndKeepsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"exit 3", "exit status: 3"},
      {"kill -9 $$", "signal: 9 (SIGKILL)"},
  };
  for (const auto& [script, words] : cases) {
    ChildProcess child = spawn(sh(script));
    auto first = child.wait();
    ASSERT_TRUE(first.has_value()) << script;
    EXPECT_EQ(to_string(*first), words);
    // The kernel hands out the status of an ended child once, so the second wait can only answer
    // from what the object kept.
    EXPECT_EQ(child.wait(), first);
  }
}

// The process ids a script wrote, one per line, into `path`.
std::vector<pid_t> pids_in(const std::string& path) {
  std::vector<pid_t> pids;
  std::istringstream in(read_file(path));
  // Reading stops at the first text that is not a number, and an empty text gives an empty list.
  for (pid_t pid; in >> pid;) pids.push_back(pid);
  return pids;
}

// Polls every 10 ms and gives up after 20 seconds. Scripts write their file some time after spawn
// has returned, so call this before reading the ids or ending the child. It counts ids, not line
// feeds: the single line "12 13" satisfies a count of 2.
bool wait_for_lines(const std::string& path, std::size_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (pids_in(path).size() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Ending must reach beyond the process group: setsid moves a helper into a session and group of
// its own, where a signal sent to the leader's group would miss it, yet it too has to be gone
// afterwards.
TEST_F(ChildProcessTest, EndingTheGroupLeavesNothingOfItRunning) {
  struct Case {
    const char* name;
    const char* script;
    // How the leader itself ended, whatever its helpers did. A leader that accepts SIGTERM ends by
    // signal 15 even if a helper ignores it; a leader that ignores SIGTERM ends by signal 9.
    const char* words;
  };
  // Each writes its own id and its helper's into $1, then waits; none uses exec.
  const Case cases[] = {
      {"a wrapper that forks", "sleep 1000 & echo $$ $! > \"$1\"; wait", "signal: 15 (SIGTERM)"},
      {"a helper that ignores SIGTERM",
       "(trap '' TERM; sleep 1000; sleep 1000) & echo $$ $! > \"$1\"; wait",
       "signal: 15 (SIGTERM)"},
      {"a helper that left the group", "setsid sleep 1000 & echo $$ $! > \"$1\"; wait",
       "signal: 15 (SIGTERM)"},
      {"a leader that ignores SIGTERM", "trap '' TERM; sleep 1000 & echo $$ $! > \"$1\"; wait",
       "signal: 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    // Ids left by the case before would satisfy wait_for_lines at once, and the child could be
    // ended before its script had set its trap or started its helper.
    std::filesystem::remove(file("pids"));
    ChildProcess child = spawn(sh(c.script, file("pids")));
    ASSERT_TRUE(wait_for_lines(file("pids"), 2)) << c.name;
    const auto before = std::chrono::steady_clock::now();
    auto ended = child.end_group(std::chrono::milliseconds(300));
    ASSERT_TRUE(ended.has_value()) << c.name;
    EXPECT_EQ(to_string(*ended), c.words) << c.name;
    // The bound is well above the 300 ms passed in and far below the 1000 seconds of the sleeps,
    // so the call cannot have waited for a helper to finish by itself.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3)) << c.name;
    for (pid_t pid : pids_in(file("pids")))
      EXPECT_FALSE(testing::is_running(pid)) << c.name << " " << pid;
    EXPECT_EQ(child_processes(), std::vector<pid_t>{}) << c.name;
    EXPECT_EQ(child.end_group().value(), *ended) << "a second end gives the same status";
  }
}

TEST_F(ChildProcessTest, AChildThatEndedByItselfHasWhatItLeftEndedWithIt) {
  ChildProcess child = spawn(sh("sleep 1000 & echo $! > \"$1\"", file("pids")));
  ASSERT_TRUE(wait_for_lines(file("pids"), 1));
  // A pidfd becomes readable when its process ends, and polling it does not reap the child. The
  // status is therefore still there for try_wait to collect.
  pollfd ended{child.pidfd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ended, 1, 10'000), 1) << "the pidfd tells of the end";
  auto status = child.try_wait();
  ASSERT_TRUE(status.has_value());
  // Two layers: the outer value tells that the call worked, the inner one holds the status.
  ASSERT_TRUE(status->has_value());
  EXPECT_EQ(to_string(**status), "exit status: 0");
  EXPECT_FALSE(testing::is_running(pids_in(file("pids")).at(0)));
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

// The inner process ends by std::_Exit, which runs no destructors. The ChildProcess destructor
// therefore cannot end the leader, and what is tested is the effect of the parent's death alone.
TEST_F(ChildProcessTest, TheLeaderDiesWithTheController) {
  // The flag is global to the test binary, so the old value is put back after the death test.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style gtest starts the binary again and runs this test from its top, so the lines
  // before EXPECT_EXIT run in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child is a fresh start of this binary with a scratch folder of its own: it
  // writes where the parent said.
  const char* inherited = std::getenv("TARNWELL_TEST_LEADER_PID");
  const std::string pids = inherited != nullptr ? inherited : file("pids");
  std::optional<testing::ScopedEnvironmentVariable> told;
  // Set before EXPECT_EXIT, so that the restarted binary inherits it. The parent finds the
  // variable unset and passes on its own path; the child finds it set and uses that one.
  if (inherited == nullptr) told.emplace("TARNWELL_TEST_LEADER_PID", pids);
  // The death test's child starts a leader and ends: the leader must not outlive it.
  EXPECT_EXIT(
      {
        auto child = ChildProcess::spawn(
            Command{"sh", {"-c", "echo $$ > \"$0\"; exec sleep 1000", pids}, {}});
        if (!child || !wait_for_lines(pids, 1)) std::_Exit(3);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  ASSERT_TRUE(wait_for_lines(pids, 1));
  const pid_t leader = pids_in(pids).at(0);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The leader's end may come a little after its parent's, so its state is polled for up to 5
  // seconds rather than checked once.
  while (testing::is_running(leader) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(testing::is_running(leader));
}

TEST_F(ChildProcessTest, LoggedOutputReachesTheLogLineByLineAndTheLatestLinesAreKept) {
  testing::LogCapture log("tarnwell=info");
  Command command =
      sh("echo first; echo 'to error' >&2; printf 'no line feed'", "", Streams::LoggedWithoutInput);
  // The 2 limits how many of the latest lines are kept: of the three printed, "first" reaches the
  // log but is gone from last_lines().
  command.output = OutputOptions{"tarnwell::process::emulator", "fake", false, 2};
  ChildProcess child = spawn(command);
  ASSERT_TRUE(child.wait().has_value());
  const std::string prefix =
      fmt::format("INFO  tarnwell::process::emulator] fake[{}]: ", child.id());
  // The last piece ends without a line feed, yet it has to be logged as a line of its own once the
  // output is over.
  for (const char* line : {"first", "to error", "no line feed"}) {
    EXPECT_TRUE(log.contains(prefix + line + "\n")) << line << "\n" << log.text();
  }
  EXPECT_EQ(child.last_lines(), (std::vector<std::string>{"to error", "no line feed"}));
}

TEST_F(ChildProcessTest, AnOverlongLineIsCutAndEchoedOutputReachesTheControllersError) {
  testing::LogCapture log("tarnwell=info");
  Command command =
      sh("head -c 100000 /dev/zero | tr '\\0' x; echo; echo after", "", Streams::Logged);
  // The third field turns on the echo to the controller's standard error; the test before this one
  // passes false.
  command.output = OutputOptions{"tarnwell::process::emulator", "fake", true};
  ::testing::internal::CaptureStderr();
  ChildProcess child = spawn(command);
  ASSERT_TRUE(child.wait().has_value());
  const std::string echoed = ::testing::internal::GetCapturedStderr();
  // The echo is not cut: 100000 times x, the line feed of the bare echo, and "after" with its line
  // feed, which makes 6.
  EXPECT_EQ(echoed.size(), 100000u + 1 + 6);
  const auto lines = child.last_lines();
  // Two lines, not more: what exceeds kMaxLineBytes is dropped and does not come back as a further
  // line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(OutputLog::kMaxLineBytes, 'x'));
  EXPECT_EQ(lines[1], "after");
}

TEST_F(ChildProcessTest, DestroyingTheOwnerKillsAndReapsTheChild) {
  std::optional<ChildProcess> owner;
  {
    // The moved-from object is destroyed at the end of this block. If it still held the child, the
    // child would be killed here and the checks below would fail.
    ChildProcess spawned = spawn(Command{"sleep", {"1000"}, {}});
    owner.emplace(std::move(spawned));
  }
  EXPECT_EQ(child_processes(), std::vector<pid_t>{owner->id()});
  // Being listed is not enough, as a child that was killed but not yet reaped still has its
  // process id.
  EXPECT_FALSE(testing::is_zombie(owner->id()));
  owner.reset();
  EXPECT_EQ(child_processes(), std::vector<pid_t>{});
}

TEST_F(ChildProcessTest, LoggedOutputNeverStallsTheChildNorTheWait) {
  // More than any pipe buffer holds, on both streams; input must read as empty at once.
  ChildProcess chatty =
      spawn(sh("readlink /proc/$$/fd/0 > \"$1\"; cat; "
               "head -c 4194304 /dev/zero; head -c 4194304 /dev/zero >&2",
               file("stdin"), Streams::LoggedWithoutInput));
  // The script gets to its end only if cat sees the end of input at once and 4 MiB can be written
  // to each stream. With a pipe that nobody empties it would block, and this wait would not
  // return.
  EXPECT_EQ(to_string(chatty.wait().value()), "exit status: 0");
  EXPECT_EQ(read_file(file("stdin")), "/dev/null\n");

  // A descendant that keeps the pipe open must not hold up the wait for the child itself.
  ChildProcess parent =
      spawn(sh("sleep 1000 & echo $! > \"$1\"", file("descendant"), Streams::LoggedWithoutInput));
  EXPECT_EQ(to_string(parent.wait().value()), "exit status: 0");
  const pid_t descendant = std::stoi(read_file(file("descendant")));
  // The signal doubles as the check: kill gives 0 only if the process id still exists. It also
  // keeps the sleep from outlasting the test.
  EXPECT_EQ(::kill(descendant, SIGKILL), 0) << "the descendant had ended already";
}

// One hexadecimal signal set ("SigBlk", "SigIgn") from a /proc status text.
std::uint64_t signal_set(const std::string& status, const std::string& name) {
  const auto at = status.find(name + ":\t");
  if (at == std::string::npos) throw std::runtime_error(name + " missing in " + status);
  // The 2 skips the colon and the tab after the name. The conversion stops at the end of the line,
  // the first character that is not a hexadecimal digit.
  return std::stoull(status.substr(at + name.size() + 2), nullptr, 16);
}

// Signal numbers start at 1 and the lowest bit of the mask stands for signal 1, hence the minus
// one: SIGINT, number 2, gives 1 << 1 = 0x2.
std::uint64_t bit(int signal) { return std::uint64_t{1} << (signal - 1); }

TEST_F(ChildProcessTest, ChildStartsWithNoBlockedOrIgnoredSignals) {
  // Blocked and ignored signals both survive exec, so the child would inherit them if they were
  // not reset on the way. The test sets up one of each: SIGUSR1 blocked and SIGUSR2 ignored.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t previous_mask;
  ::pthread_sigmask(SIG_BLOCK, &usr1, &previous_mask);
  const auto previous_usr2 = std::signal(SIGUSR2, SIG_IGN);

  auto status = spawn(sh("cat /proc/self/status > \"$1\"", file("status"))).wait();

  // The old disposition and mask go back before the first assertion, because a failing ASSERT
  // returns from the test at once and would leave them changed for later tests.
  std::signal(SIGUSR2, previous_usr2);
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ASSERT_TRUE(status.has_value());
  const std::string text = read_file(file("status"));
  EXPECT_EQ(signal_set(text, "SigBlk"), 0u) << text;
  EXPECT_EQ(signal_set(text, "SigIgn") & (bit(SIGUSR2) | bit(SIGPIPE) | bit(SIGINT)), 0u) << text;
}

TEST_F(ChildProcessTest, ControllerDescriptorsDoNotReachTheChild) {
  // Opened without close-on-exec, as a library might.
  const int leaked = ::open(file("leak-marker").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(leaked, 0);
  for (Streams streams : {Streams::Inherited, Streams::LoggedWithoutInput}) {
    ASSERT_TRUE(spawn(sh("ls -l /proc/self/fd > \"$1\"", file("fds"), streams)).wait());
    const std::string fds = read_file(file("fds"));
    // Seeing descriptor 0 proves that the listing worked; without it, an empty file would pass the
    // check for the marker.
    EXPECT_NE(fds.find(" 0 -> "), std::string::npos) << fds;
    EXPECT_EQ(fds.find("leak-marker"), std::string::npos) << fds;
  }
  ::close(leaked);
}

// An empty handler is needed: an ignored signal would not interrupt the wait, and the default
// action of SIGUSR1 would end the test process.
void ignore_signal(int) {}

TEST_F(ChildProcessTest, WaitOutlastsInterruptingSignals) {
  struct sigaction handler {};
  handler.sa_handler = ignore_signal;  // no SA_RESTART: every signal interrupts the wait
  struct sigaction previous {};
  ::sigaction(SIGUSR1, &handler, &previous);

  for (Streams streams : {Streams::Inherited, Streams::LoggedWithoutInput}) {
    ChildProcess child = spawn(sh("sleep 0.3", "", streams));
    std::atomic<bool> done = false;
    // The thread id is taken in the capture, which is evaluated by the waiting thread. Inside the
    // body, pthread_self would name the interrupter. At one signal per 5 ms, a wait of 0.3 seconds
    // is interrupted up to about 60 times.
    std::jthread interrupter([waiter = ::pthread_self(), &done] {
      while (!done) {
        ::pthread_kill(waiter, SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    auto status = child.wait();
    // Has to come before the assertions: a failing ASSERT leaves the scope, and the jthread's
    // destructor would then join a loop that does not end.
    done = true;
    ASSERT_TRUE(status.has_value()) << debug_form::debug(status.error());
    EXPECT_TRUE(status->success());
  }
  ::sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace tarnwell::process
