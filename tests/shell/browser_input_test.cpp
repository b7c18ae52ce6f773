/*
 * Checks the two predicates that pick browser shortcuts out of the input: is_browser_key over a
 * table of key values and modifier states, and is_history_button over mouse button numbers.
 * Several keys appear with different modifiers and opposite answers, so both a missed shortcut and
 * a swallowed editing key fail.
 */
#include "shell/browser_input.hpp"

#include <gtest/gtest.h>

namespace tarnwell::shell {
namespace {

struct Key {
  guint keyval;
  // An int, because or-ing GDK masks in C++ yields one; it is cast back to GdkModifierType at the
  // call.
  int state;
  bool browser;
};

constexpr int kCtrl = GDK_CONTROL_MASK;
constexpr int kAlt = GDK_MOD1_MASK;
constexpr int kShift = GDK_SHIFT_MASK;
// Num Lock is commonly Mod2 on X11 and stays set in the state while it is on, so Alt+KP_Left must
// match with this bit present.
constexpr int kNumLock = GDK_MOD2_MASK;

TEST(BrowserInput, TellsTheBrowsersShortcutsFromTheKeysOfEditing) {
  const Key keys[] = {
      // History.
      {GDK_KEY_Left, kAlt, true},
      {GDK_KEY_Right, kAlt, true},
      {GDK_KEY_KP_Left, kAlt | kNumLock, true},
      {GDK_KEY_Back, 0, true},
      {GDK_KEY_Forward, 0, true},
      // Zoom, with or without Shift (Ctrl+Shift+= is Ctrl+plus on many layouts).
      {GDK_KEY_plus, kCtrl | kShift, true},
      {GDK_KEY_equal, kCtrl, true},
      {GDK_KEY_minus, kCtrl, true},
      {GDK_KEY_0, kCtrl, true},
      {GDK_KEY_KP_Add, kCtrl, true},
      {GDK_KEY_KP_Subtract, kCtrl, true},
      {GDK_KEY_ZoomIn, 0, true},
      // Reload.
      {GDK_KEY_F5, 0, true},
      {GDK_KEY_r, kCtrl, true},
      // Editing and moving in the page's fields and menus stay.
      {GDK_KEY_Left, 0, false},
      {GDK_KEY_Left, kShift, false},
      {GDK_KEY_Left, kCtrl, false},
      {GDK_KEY_Right, kCtrl | kShift, false},
      {GDK_KEY_BackSpace, 0, false},
      {GDK_KEY_Delete, 0, false},
      {GDK_KEY_minus, 0, false},
      {GDK_KEY_plus, kShift, false},
      {GDK_KEY_0, 0, false},
      {GDK_KEY_r, 0, false},
      {GDK_KEY_a, kCtrl, false},
      {GDK_KEY_v, kCtrl, false},
      {GDK_KEY_Escape, 0, false},
      {GDK_KEY_Return, 0, false},
      {GDK_KEY_Tab, kShift, false},
      // Alt+Left with Ctrl as well is no browser's history key.
      {GDK_KEY_Left, kAlt | kCtrl, false},
  };
  for (const Key& key : keys) {
    EXPECT_EQ(is_browser_key(key.keyval, static_cast<GdkModifierType>(key.state)), key.browser)
        << gdk_keyval_name(key.keyval) << " with state " << key.state;
  }
}

TEST(BrowserInput, TheBackAndForwardMouseButtonsAreHistory) {
  // On X11 buttons 4 to 7 are the scroll directions, so history starts at 8; button 10 checks the
  // upper end.
  for (guint button : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 10u}) EXPECT_FALSE(is_history_button(button));
  EXPECT_TRUE(is_history_button(8));
  EXPECT_TRUE(is_history_button(9));
}

}  // namespace
}  // namespace tarnwell::shell
