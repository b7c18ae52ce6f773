/*
 * Checks which log lines a filter text lets through, by level, target and message. Each table row
 * is parsed into a fresh Filter, given the start-up defaults and asked about one level and target.
 * The first table covers the general default, the second a default for a single target, and the
 * last test the message pattern, which is asked for separately from the level.
 */
#include "base/log_filter.hpp"

#include <gtest/gtest.h>

namespace tarnwell::logger {
namespace {

struct Case {
  std::string spec;
  Level level;
  std::string target;
  bool passes;
};

// Start-up forces the target-less level to Info, whatever the filter text says.
TEST(Filter, DecidesByLongestTargetPrefixWithInfoDefault) {
  // With "tarnwell=debug,tarnwell::controller=error" both targets are prefixes of
  // "tarnwell::controller::x"; the longer one decides, so Info is stopped, in either order. For
  // one target given twice the later level counts. An unknown level such as "loud" or a second "="
  // drops that directive alone, but a second "/" drops the whole text.
  const std::vector<Case> cases = {
      {"", Level::Info, "tarnwell", true},
      {"", Level::Debug, "tarnwell", false},
      {"debug", Level::Debug, "tarnwell", false},
      {"trace", Level::Info, "gtk", true},
      {"tarnwell=debug", Level::Debug, "tarnwell::commands::get_groups", true},
      {"tarnwell=debug", Level::Trace, "tarnwell", false},
      {"tarnwell=debug", Level::Debug, "gtk", false},
      {"tarnwell=debug,tarnwell::controller=error", Level::Info, "tarnwell::controller::x", false},
      {"tarnwell=debug,tarnwell::controller=error", Level::Debug, "tarnwell::commands", true},
      {"tarnwell::controller=error,tarnwell=debug", Level::Info, "tarnwell::controller::x", false},
      {"tarnwell", Level::Trace, "tarnwell::x", true},
      {"tarnwell=off", Level::Error, "tarnwell", false},
      {"tarnwell=DEBUG", Level::Debug, "tarnwell", true},
      {" tarnwell = debug ", Level::Debug, "tarnwell", false},
      {"tarnwell=loud,gtk=debug", Level::Debug, "gtk", true},
      {"tarnwell=loud,gtk=debug", Level::Debug, "tarnwell", false},
      {"a=b=c,tarnwell=debug", Level::Debug, "tarnwell", true},
      {",,tarnwell=debug,,", Level::Debug, "tarnwell", true},
      {"tarnwell=debug,tarnwell=warn", Level::Info, "tarnwell", false},
      {"tarnwell=debug/x/y", Level::Debug, "tarnwell", false},
  };
  for (const auto& c : cases) {
    auto f = Filter::parse(c.spec);
    // Comes after parsing so that it replaces a level without a target: "debug" ends up as Info.
    f.set_default(LevelFilter::Info);
    EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
        << "spec '" << c.spec << "' target " << c.target << " level " << level_name(c.level);
  }
}

// gRPC's target is held at Warn unless the filter text decides for it.
TEST(Filter, GivesATargetItsOwnDefaultUnlessTheFilterNamesIt) {
  // A bare "debug" does not name grpc, and "grpc::x=debug" names a longer target, so in both grpc
  // stays at Warn. "grpc=debug" does name it and lets Debug through.
  const std::vector<Case> cases = {
      {"", Level::Info, "grpc", false},
      {"", Level::Warn, "grpc", true},
      {"", Level::Info, "tarnwell", true},
      {"debug", Level::Debug, "grpc", false},
      {"tarnwell=trace", Level::Info, "grpc", false},
      {"grpc=debug", Level::Debug, "grpc", true},
      {"grpc=info", Level::Debug, "grpc", false},
      {"grpc", Level::Trace, "grpc", true},
      {"grpc=off", Level::Error, "grpc", false},
      {"grpc::x=debug", Level::Info, "grpc", false},
      {"grpc::x=debug", Level::Debug, "grpc::x", true},
      {"grpc=debug,grpc=error", Level::Warn, "grpc", false},
  };
  for (const auto& c : cases) {
    auto f = Filter::parse(c.spec);
    f.set_default(LevelFilter::Info);
    f.set_default_for("grpc", LevelFilter::Warn);
    EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
        << "spec '" << c.spec << "' target " << c.target << " level " << level_name(c.level);
  }
}

TEST(Filter, AppliesMessagePattern) {
  auto f = Filter::parse("tarnwell=debug/port \\d+");
  // The level check ignores the pattern; a caller has to ask matches as well.
  EXPECT_TRUE(f.enabled(Level::Debug, "tarnwell"));
  EXPECT_TRUE(f.matches("Spawning controller server on port 11115..."));
  EXPECT_FALSE(f.matches("something else"));
  // The pattern is no valid regular expression. It is dropped, so every message matches, and the
  // level before the slash still holds.
  auto broken = Filter::parse("tarnwell=debug/([");
  EXPECT_TRUE(broken.enabled(Level::Debug, "tarnwell"));
  EXPECT_TRUE(broken.matches("anything"));
}

}  // namespace
}  // namespace tarnwell::logger
