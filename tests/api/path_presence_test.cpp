#include "api/path_presence.hpp"

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace tarnwell::api {
namespace {

namespace fs = std::filesystem;

// home/certs/a.pem, with a second file beside it and a spare folder elsewhere.
struct Tree {
  testing::TempDirectory root{"path_presence"};
  fs::path top = fs::canonical(root.path());
  fs::path folder = top / "home" / "certs";
  fs::path file = folder / "a.pem";

  Tree() {
    fs::create_directories(folder);
    fs::create_directories(top / "spare");
    write(file);
    write(folder / "b.pem");
  }
  static void write(const fs::path& path) { std::ofstream(path) << "pem"; }
};

struct Change {
  const char* name;
  std::function<void(Tree&)> make;
  bool present_after;
};

// Each change comes after the file has been found (and is watched): the next call must tell
// what stat(2) tells.
TEST(PathPresence, SeesEveryChangeOnTheWayToTheFile) {
  const Change changes[] = {
      {"nothing", [](Tree&) {}, true},
      {"file removed", [](Tree& t) { fs::remove(t.file); }, false},
      {"file renamed", [](Tree& t) { fs::rename(t.file, t.folder / "c.pem"); }, false},
      {"file removed and written again",
       [](Tree& t) {
         fs::remove(t.file);
         Tree::write(t.file);
       },
       true},
      {"another file removed", [](Tree& t) { fs::remove(t.folder / "b.pem"); }, true},
      {"folder renamed", [](Tree& t) { fs::rename(t.folder, t.top / "spare" / "certs"); }, false},
      {"folder above renamed", [](Tree& t) { fs::rename(t.top / "home", t.top / "old"); }, false},
      {"folder above replaced",
       [](Tree& t) {
         fs::rename(t.top / "home", t.top / "old");
         fs::create_directories(t.folder);
       },
       false},
      {"folder removed", [](Tree& t) { fs::remove_all(t.folder); }, false},
      {"folder moved back in place",
       [](Tree& t) {
         fs::rename(t.folder, t.top / "spare" / "certs");
         fs::rename(t.top / "spare" / "certs", t.folder);
       },
       true},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    Tree tree;
    PathPresence presence(tree.file.string());
    ASSERT_TRUE(presence.exists());
    ASSERT_TRUE(presence.exists());
    change.make(tree);
    EXPECT_EQ(fs::exists(tree.file), change.present_after);
    EXPECT_EQ(presence.exists(), change.present_after);
    EXPECT_EQ(presence.exists(), change.present_after);
  }
}

// A link's target can go without an event on the link's way.
TEST(PathPresence, FollowsTheTargetOfALink) {
  Tree tree;
  const fs::path link = tree.folder / "link.pem";
  fs::create_symlink(tree.top / "spare" / "target.pem", link);
  Tree::write(tree.top / "spare" / "target.pem");
  PathPresence presence(link.string());
  ASSERT_TRUE(presence.exists());
  ASSERT_TRUE(presence.exists());
  fs::remove(tree.top / "spare" / "target.pem");
  EXPECT_FALSE(presence.exists());
}

// A file that comes later is found at once, and one found after a change is watched again.
TEST(PathPresence, FindsAFileThatComesLater) {
  Tree tree;
  fs::remove(tree.file);
  PathPresence presence(tree.file.string());
  EXPECT_FALSE(presence.exists());
  Tree::write(tree.file);
  EXPECT_TRUE(presence.exists());
  fs::remove(tree.file);
  EXPECT_FALSE(presence.exists());
}

}  // namespace
}  // namespace tarnwell::api
