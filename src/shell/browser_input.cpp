/*
 * Answers both questions by comparison alone, with no state kept between calls.
 */
#include "shell/browser_input.hpp"

namespace tarnwell::shell {

bool is_browser_key(guint keyval, GdkModifierType state) {
  // Shift, Caps Lock and Num Lock are dropped here, so Ctrl+Shift+plus still equals
  // GDK_CONTROL_MASK, while Ctrl+Alt+Left holds two of the four modifiers and matches neither case
  // below.
  const auto mods = static_cast<GdkModifierType>(
      state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK));
  switch (keyval) {
    case GDK_KEY_Back:
    case GDK_KEY_Forward:
    case GDK_KEY_Reload:
    case GDK_KEY_ZoomIn:
    case GDK_KEY_ZoomOut:
    case GDK_KEY_F5:
      return true;
    case GDK_KEY_Left:
    case GDK_KEY_Right:
    case GDK_KEY_KP_Left:
    case GDK_KEY_KP_Right:
      return mods == GDK_MOD1_MASK;
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
    // Keypad 0 arrives as this key while Num Lock is off.
    case GDK_KEY_KP_Insert:
    case GDK_KEY_r:
    case GDK_KEY_R:
      return mods == GDK_CONTROL_MASK;
    default:
      return false;
  }
}

bool is_history_button(guint button) { return button == 8 || button == 9; }

}  // namespace tarnwell::shell
