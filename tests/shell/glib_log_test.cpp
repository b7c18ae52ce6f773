/*
 * Checks that messages logged through GLib come out in the program's own log, with their level
 * translated, their domain as the target and the log filter applied. The routing tests capture the
 * log, install the route, send messages and search the captured text. One engine message is
 * replaced while a flag says that the program itself turned GL off.
 */
#include "shell/glib_log.hpp"

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace tarnwell::shell {
namespace {

TEST(LevelFor, MapsGLibLevels) {
  // The last case adds the fatal flag to a critical message, so the level has to be found among
  // the bits and not by comparing the whole value.
  const std::pair<GLogLevelFlags, logger::Level> cases[] = {
      {G_LOG_LEVEL_ERROR, logger::Level::Error},
      {G_LOG_LEVEL_CRITICAL, logger::Level::Error},
      {G_LOG_LEVEL_WARNING, logger::Level::Warn},
      {G_LOG_LEVEL_MESSAGE, logger::Level::Info},
      {G_LOG_LEVEL_INFO, logger::Level::Info},
      {G_LOG_LEVEL_DEBUG, logger::Level::Debug},
      {static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL), logger::Level::Error},
  };
  for (const auto& [glib, ours] : cases) EXPECT_EQ(level_for(glib), ours) << glib;
}

TEST(RouteGlibLog, WritesMessagesUnderTheirDomainThroughTheFilter) {
  testing::LogCapture log("Gtk=debug");
  route_glib_log();
  g_log("Gtk", G_LOG_LEVEL_WARNING, "widget %s is odd", "w");
  g_log("Gtk", G_LOG_LEVEL_DEBUG, "gtk detail");
  // The filter raises only Gtk to debug, so this line is dropped while the message of the same
  // domain below gets through.
  g_log("GLib-GObject", G_LOG_LEVEL_DEBUG, "gobject detail");
  g_log("GLib-GObject", G_LOG_LEVEL_MESSAGE, "gobject note");
  g_log(nullptr, G_LOG_LEVEL_INFO, "no domain");
  // Structured messages go to GLib's log writer and not to the handlers of g_log, so this way in
  // needs its own check.
  g_log_structured("WebKit", G_LOG_LEVEL_CRITICAL, "MESSAGE", "structured %d", 7);
  EXPECT_TRUE(log.contains(" WARN  Gtk] widget w is odd\n")) << log.text();
  EXPECT_TRUE(log.contains(" DEBUG Gtk] gtk detail\n")) << log.text();
  EXPECT_FALSE(log.contains("gobject detail")) << log.text();
  EXPECT_TRUE(log.contains(" INFO  GLib-GObject] gobject note\n")) << log.text();
  EXPECT_TRUE(log.contains(" INFO  glib] no domain\n")) << log.text();
  EXPECT_TRUE(log.contains(" ERROR WebKit] structured 7\n")) << log.text();
}

// The engine blames GDK_DEBUG for a GL that Tarnwell itself turned off: the log says what was done
// and how to undo it instead. A GL the user turned off keeps the engine's words.
TEST(RouteGlibLog, SaysThatTheProgramTurnedGlOff) {
  constexpr const char* kEngineLine =
      "Disabled hardware acceleration because GTK failed to initialize GL: GL support disabled "
      "via GDK_DEBUG.";
  testing::LogCapture log;
  route_glib_log();
  set_program_disabled_gl(true);
  g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", kEngineLine);
  // Must come before the second sending, which puts that very word into the same captured text.
  EXPECT_EQ(log.text().find("GDK_DEBUG"), std::string::npos) << log.text();
  EXPECT_TRUE(log.contains(" INFO  tarnwell::shell] " + std::string(kProgramDisabledGl) + "\n"))
      << log.text();
  // Only the flag changes between the two sendings; clearing it also leaves it off for whatever
  // runs next.
  set_program_disabled_gl(false);
  g_log(nullptr, G_LOG_LEVEL_WARNING, "%s", kEngineLine);
  EXPECT_TRUE(log.contains(" WARN  glib] " + std::string(kEngineLine) + "\n")) << log.text();
}

}  // namespace
}  // namespace tarnwell::shell
