/*
 * Checks the two things a tray icon depends on: a StatusNotifier host found on the desktop, and an
 * indicator library that can be loaded with the functions it must have. Failures are told apart by
 * the kind or text of the error.
 */
#include "shell/status_notifier.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "shell/app_indicator.hpp"
#include "shell/support/fake_watcher.hpp"

namespace tarnwell::shell {
namespace {

TEST(ProbeStatusNotifierHost, FindsAHostOnlyWhenTheWatcherHasOne) {
  const std::pair<std::optional<bool>, bool> cases[] = {
      {std::nullopt, false},  // no watcher
      {false, false},         // a watcher without a host
      {true, true},
  };
  for (const auto& [host_registered, found] : cases) {
    std::optional<testing::FakeStatusNotifierWatcher> watcher;
    // The watcher lives for one round of the loop, so no case sees the one before it.
    if (host_registered) watcher.emplace(*host_registered);
    const auto probe = probe_status_notifier_host();
    EXPECT_EQ(probe.has_value(), found) << host_registered.value_or(false);
    if (!probe) {
      EXPECT_EQ(probe.error().kind, TrayIconError::Kind::NoStatusNotifierHost);
    }
  }
}

TEST(LoadAppIndicator, FallsBackToTheNextLibraryAndSaysWhyNoneLoads) {
  EXPECT_TRUE(load_app_indicator({"libtarnwell-missing.so.1", kIndicatorLibraries[0]}));
  const auto none = load_app_indicator({"libtarnwell-missing.so.1"});
  ASSERT_FALSE(none.has_value());
  // Finding the text at position 0 is a test of the beginning only; the loader's own words may
  // follow.
  EXPECT_EQ(debug_form::debug(none.error()).rfind("LibraryUnavailable(\"libtarnwell-missing", 0),
            0u);
  // This library loads but lacks the indicator's functions, which gives a different error from a
  // missing file.
  const auto wrong = load_app_indicator({"libgtk-3.so.0"});
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(debug_form::debug(wrong.error()),
            "SymbolMissing(\"libgtk-3.so.0: app_indicator_new\")");
}

}  // namespace
}  // namespace tarnwell::shell
