/*
 * Translates accelerator text into a GDK key with a modifier mask, and such a pair into the names
 * a tray menu shows. The parser takes the last part between "+" signs as the key and the others as
 * modifiers; one unreadable part rejects the whole text. "Cmd+Q" thus parses to Control and q, and
 * is shown as "Control", "q".
 */
#include "shell/accelerator.hpp"

#include <utility>

#include "base/ascii.hpp"

namespace tarnwell::shell {
namespace {

// Gives at least one part, even for empty text, which is what makes parts.back() valid in the
// parser. "Ctrl+" gives "Ctrl" and "".
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text = text.substr(at + 1);
  }
}

std::optional<GdkModifierType> modifier_for(std::string_view name) {
  static constexpr std::pair<std::string_view, GdkModifierType> kModifiers[] = {
      {"cmd", GDK_CONTROL_MASK},
      {"cmdorctrl", GDK_CONTROL_MASK},
      {"commandorcontrol", GDK_CONTROL_MASK},
      {"ctrl", GDK_CONTROL_MASK},
      {"control", GDK_CONTROL_MASK},
      {"shift", GDK_SHIFT_MASK},
      {"alt", GDK_MOD1_MASK},
      {"super", GDK_SUPER_MASK},
  };
  for (const auto& [known, modifier] : kModifiers) {
    if (text::ascii_equals_ignoring_case(name, known)) return modifier;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  const auto parts = split(text, '+');
  const std::string& key_name = parts.back();
  guint key = 0;
  if (key_name.size() == 1) {
    // Lowercased, so "Q" and "q" are the same key and Shift has to be written out. Longer names
    // such as "F5" go to GDK unchanged, where letter case matters.
    key = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(key_name[0])));
  } else if (!key_name.empty()) {
    key = gdk_keyval_from_name(key_name.c_str());
  }
  // Zero covers an empty last part, as in "Ctrl+"; VoidSymbol is GDK's answer to an unknown name.
  if (key == 0 || key == GDK_KEY_VoidSymbol) return std::nullopt;
  guint modifiers = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto modifier = modifier_for(parts[i]);
    if (!modifier) return std::nullopt;
    modifiers |= *modifier;
  }
  return Accelerator{key, static_cast<GdkModifierType>(modifiers)};
}

std::vector<std::string> shortcut_keys(const Accelerator& accelerator) {
  static constexpr std::pair<GdkModifierType, const char*> kNames[] = {
      {GDK_CONTROL_MASK, "Control"},
      {GDK_MOD1_MASK, "Alt"},
      {GDK_SHIFT_MASK, "Shift"},
      {GDK_SUPER_MASK, "Super"},
  };
  std::vector<std::string> keys;
  // The table sets the order, not the text: "Shift+Ctrl+H" gives "Control", "Shift", "h".
  for (const auto& [modifier, name] : kNames) {
    if ((accelerator.modifiers & modifier) != 0) keys.emplace_back(name);
  }
  const char* key = gdk_keyval_name(accelerator.key);
  keys.emplace_back(key != nullptr ? key : "");
  return keys;
}

}  // namespace tarnwell::shell
