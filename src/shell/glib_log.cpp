/*
 * Feeds GLib's structured log messages into the program's logger. The writer picks the domain and
 * text out of a message's fields, maps them with target_for and level_for, and logs what the
 * logger's filter lets through. A flag set from outside makes it replace one complaint about GL
 * with the program's own notice.
 */
#include "shell/glib_log.hpp"

#include <atomic>
#include <mutex>
#include <string_view>

namespace tarnwell::shell {
namespace {

// Atomic because GLib runs the writer on whichever thread logs, which need not be the one that
// sets the flag.
std::atomic<bool> program_disabled_gl{false};

GLogWriterOutput write(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
  const char* domain = nullptr;
  std::string_view message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (key == "GLIB_DOMAIN") {
      domain = static_cast<const char*>(fields[i].value);
    } else if (key == "MESSAGE") {
      const auto* text = static_cast<const char*>(fields[i].value);
      // A negative length marks a NUL-terminated value; otherwise the length alone bounds the
      // text.
      message = fields[i].length < 0
                    ? std::string_view(text)
                    : std::string_view(text, static_cast<size_t>(fields[i].length));
    }
  }
  if (program_disabled_gl && message.find("GL support disabled via GDK_DEBUG") != message.npos) {
    if (logger::enabled(logger::Level::Info, "tarnwell::shell")) {
      logger::log(logger::Level::Info, "tarnwell::shell", kProgramDisabledGl);
    }
    return G_LOG_WRITER_HANDLED;
  }
  const auto our_level = level_for(level);
  const auto target = target_for(domain);
  if (logger::enabled(our_level, target)) logger::log(our_level, target, message);
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

logger::Level level_for(GLogLevelFlags level) {
  // The bits are tested rather than compared, since GLib can set flags such as G_LOG_FLAG_FATAL
  // beside the level.
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return logger::Level::Error;
  if (level & G_LOG_LEVEL_WARNING) return logger::Level::Warn;
  if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return logger::Level::Info;
  return logger::Level::Debug;
}

std::string target_for(const char* domain) {
  return domain != nullptr && *domain != '\0' ? std::string(domain) : std::string("glib");
}

void set_program_disabled_gl(bool disabled) { program_disabled_gl = disabled; }

void route_glib_log() {
  // GLib refuses a second writer.
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write, nullptr, nullptr); });
}

}  // namespace tarnwell::shell
