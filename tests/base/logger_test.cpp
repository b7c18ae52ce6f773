/*
 * Checks the layout of a log line, the filtering of lines on their way out and the writing from
 * many threads at once. The layout is tested directly on format_line with a fixed time, the rest
 * through the logging calls, with a LogCapture that takes a filter text and collects the output.
 */
#include "base/logger.hpp"

#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace tarnwell::logger {
namespace {

TEST(Logger, FormatsTheFixedLine) {
  // The 600 milliseconds are cut off, not rounded up: 27.6 seconds print as 27.
  const auto time = std::chrono::sys_days{std::chrono::year{2024} / 5 / 2} + std::chrono::hours{9} +
                    std::chrono::minutes{15} + std::chrono::seconds{27} +
                    std::chrono::milliseconds{600};
  EXPECT_EQ(
      format_line(time, Level::Info, "tarnwell", "Spawning controller server on port 11115..."),
      "[2024-05-02T09:15:27Z INFO  tarnwell] Spawning controller server on port 11115...\n");
  // An empty target takes its space with it. Shorter level names are padded to five characters.
  EXPECT_EQ(format_line(time, Level::Error, "", "x"), "[2024-05-02T09:15:27Z ERROR] x\n");
  EXPECT_EQ(format_line(time, Level::Debug, "t", "a\nb\nc"),
            "[2024-05-02T09:15:27Z DEBUG t] a\n    b\n    c\n");
  EXPECT_EQ(format_line(time, Level::Warn, "t", "bad\xC3"),
            "[2024-05-02T09:15:27Z WARN  t] bad\xEF\xBF\xBD\n");
}

TEST(Logger, WritesOnlyWhatTheFilterLetsThrough) {
  testing::LogCapture log("tarnwell::commands=debug");
  debug("tarnwell::commands::x", "shown {}", 1);
  // The directive names a longer target, so this falls to the default level, Info, and is dropped.
  debug("tarnwell", "hidden");
  info("gtk", "platform line");
  const std::string text = log.text();
  EXPECT_NE(text.find("DEBUG tarnwell::commands::x] shown 1\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find("INFO  gtk] platform line"), std::string::npos);
}

TEST(Logger, NeverInterleavesLinesFromManyThreads) {
  testing::LogCapture log("");
  const std::string payload(300, 'x');
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) info("tarnwell", "thread {} line {} {}", t, i, payload);
    });
  }
  // Destroying a jthread joins it, so all lines are written before the text is read.
  threads.clear();
  std::istringstream lines(log.text());
  const std::regex shape(
      R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ INFO  tarnwell\] thread \d line \d+ x{300})");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    // The whole line must match, so a piece of another thread's line inside it fails.
    ASSERT_TRUE(std::regex_match(line, shape)) << line;
  }
  EXPECT_EQ(count, 8 * 500);
}

}  // namespace
}  // namespace tarnwell::logger
