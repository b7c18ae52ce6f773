// What `make install` and the Debian package put on a user's machine.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

const std::filesystem::path kPackaging = TARNWELL_SOURCE_DIR "/packaging";

// The result is the raw wait status from std::system, so it is 0 only when the command ran and
// exited with 0. Output is thrown away, and a failure shows as a bare number.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(Packaging, InstallsTheProgramEntriesIconAndSudoersRule) {
  TempHome root;
  // DESTDIR is put in front of absolute install paths, so both the /usr and the /etc files land
  // below the temporary root and the machine itself stays untouched.
  ASSERT_EQ(run("DESTDIR=" + root.path().string() +
                " " CMAKE_COMMAND " --install " TARNWELL_BUILD_DIR " --prefix /usr"),
            0);
  const std::pair<const char*, unsigned> files[] = {
      {"usr/bin/tarnwell", 0755},
      {"usr/lib/tarnwell/libtarnwell-grpc.so", 0644},
      {"usr/share/applications/tarnwell.desktop", 0644},
      {"usr/share/icons/hicolor/256x256/apps/tarnwell.png", 0644},
      {"usr/share/icons/hicolor/scalable/apps/tarnwell.svg", 0644},
      {"etc/xdg/autostart/tarnwell.desktop", 0644},
      {"etc/sudoers.d/tarnwell", 0440},
  };
  for (const auto& [file, mode] : files) {
    struct stat info {};
    ASSERT_EQ(::stat((root.path() / file).c_str(), &info), 0) << file;
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so a mode must
    // match exactly: 0644 for the sudoers rule would fail against 0440.
    EXPECT_EQ(info.st_mode & 07777, mode) << file;
  }
}

TEST(Packaging, TheSudoersRuleParses) {
  if (run("command -v visudo") != 0) GTEST_SKIP() << "visudo is not installed";
  EXPECT_EQ(run("visudo -cf " + (kPackaging / "sudoers.d" / "tarnwell").string()), 0);
}

TEST(Packaging, TheDesktopEntriesStartTheProgramWithItsIcon) {
  // GIO accepts an entry only when its program is on the search path, as it is once installed.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (TARNWELL_BUILD_DIR ":" + path).c_str(), 1);
  // The changed PATH stays in force for the rest of this test process.
  for (const char* entry : {"applications/tarnwell.desktop", "autostart/tarnwell.desktop"}) {
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename((kPackaging / entry).c_str());
    ASSERT_NE(info, nullptr) << entry;
    EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info)), "Tarnwell");
    EXPECT_STREQ(g_app_info_get_executable(G_APP_INFO(info)), "tarnwell");
    // The string is a copy owned by the caller; g_autofree releases it at the end of each round.
    g_autofree char* icon = g_desktop_app_info_get_string(info, "Icon");
    EXPECT_STREQ(icon, "tarnwell");
    g_object_unref(info);
  }
}

TEST(Packaging, TheIconIsASquarePng) {
  // No GError is asked for, so a null result is the only sign of a failed load and must be ruled
  // out before the size is read.
  GdkPixbuf* icon =
      gdk_pixbuf_new_from_file((kPackaging / "icons" / "tarnwell.png").c_str(), nullptr);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 256);
  g_object_unref(icon);
}

}  // namespace
}  // namespace tarnwell::testing
