/*
 * Runs tables of shortcut texts through parse_accelerator and checks the GDK key value and
 * modifier mask that come out, or that nothing does. Parsed results then go to shortcut_keys,
 * which must turn them into key names for display.
 */
#include "shell/accelerator.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwell::shell {
namespace {

TEST(ParseAccelerator, ReadsModifiersAndKey) {
  // Letters are expected as lower-case key values even with Shift: ctrl+shift+H gives GDK_KEY_h,
  // with Shift only in the mask.
  const std::pair<const char*, std::optional<std::pair<guint, guint>>> cases[] = {
      {"Cmd+Q", std::pair{GDK_KEY_q, GDK_CONTROL_MASK}},
      {"CmdOrCtrl+q", std::pair{GDK_KEY_q, GDK_CONTROL_MASK}},
      {"ctrl+shift+H", std::pair{GDK_KEY_h, GDK_CONTROL_MASK | GDK_SHIFT_MASK}},
      {"Alt+F4", std::pair{GDK_KEY_F4, GDK_MOD1_MASK}},
      {"Q", std::pair{GDK_KEY_q, 0u}},
      {"", std::nullopt},
      {"Cmd+", std::nullopt},
      {"Hyper+Q", std::nullopt},
      {"Cmd+NoSuchKey", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto accelerator = parse_accelerator(text);
    // Ends the test on a mismatch, since the checks below dereference both optionals.
    ASSERT_EQ(accelerator.has_value(), expected.has_value()) << text;
    if (!accelerator) continue;
    EXPECT_EQ(accelerator->key, expected->first) << text;
    EXPECT_EQ(static_cast<guint>(accelerator->modifiers), expected->second) << text;
  }
}

// As a tray menu names the keys beside an item: modifiers first, in a fixed order.
TEST(ShortcutKeys, NamesTheModifiersThenTheKey) {
  // Shift+Ctrl+H must come out as Control, Shift, h: the typed order is lost in the mask.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Cmd+Q", {"Control", "q"}},
      {"Shift+Ctrl+H", {"Control", "Shift", "h"}},
      {"Alt+F4", {"Alt", "F4"}},
      {"Super+space", {"Super", "space"}},
  };
  for (const auto& [text, keys] : cases) {
    const auto accelerator = parse_accelerator(text);
    ASSERT_TRUE(accelerator.has_value()) << text;
    EXPECT_EQ(shortcut_keys(*accelerator), keys) << text;
  }
}

}  // namespace
}  // namespace tarnwell::shell
