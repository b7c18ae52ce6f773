/*
 * Builds a GTK menu from a TrayMenu and reads accelerator text into a key and modifiers. The items
 * share one click callback, and each carries its own id to it: GTK's "activate" signal reaches
 * on_activate, which calls the callback with that id. Accelerator text that can't be read costs an
 * item its shortcut label, not its place in the menu.
 */
#include "shell/gtk_menu.hpp"

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/ascii.hpp"

namespace tarnwell::shell {
namespace {

// The data of one item's signal handler. The shared pointer keeps the callback alive until the
// last item's target is deleted, however long build_gtk_menu has been over.
struct ClickTarget {
  std::string id;
  std::shared_ptr<std::function<void(std::string_view)>> on_click;
};

// Empty parts are kept, so the result has at least one element and parse_accelerator may call
// back() on it. "Ctrl++" gives "Ctrl", "" and "", which is then refused for its empty key.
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

void on_activate(GtkMenuItem*, gpointer data) {
  const auto* target = static_cast<const ClickTarget*>(data);
  (*target->on_click)(target->id);
}

GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators,
                      const std::shared_ptr<std::function<void(std::string_view)>>& on_click) {
  GtkWidget* widget = gtk_menu_item_new_with_label(item.title.c_str());
  if (item.accelerator) {
    if (const auto accelerator = parse_accelerator(*item.accelerator)) {
      gtk_widget_add_accelerator(widget, "activate", accelerators, accelerator->key,
                                 accelerator->modifiers, GTK_ACCEL_VISIBLE);
    }
  }
  // The signal's closure owns the ClickTarget and deletes it when the handler is disconnected,
  // which happens at the latest when the item is destroyed.
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_activate), new ClickTarget{item.id, on_click},
      [](gpointer data, GClosure*) { delete static_cast<ClickTarget*>(data); }, GConnectFlags{});
  return widget;
}

}  // namespace

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  const auto parts = split(text, '+');
  const std::string& key_name = parts.back();
  guint key = 0;
  // A single character is lowercased because Shift is a modifier of its own: "Cmd+Q" becomes the
  // key q with GDK_CONTROL_MASK. Longer names, such as "F5", go to GDK's lookup, which does mind
  // letter case.
  if (key_name.size() == 1) {
    key = gdk_unicode_to_keyval(static_cast<guint32>(g_ascii_tolower(key_name[0])));
  } else if (!key_name.empty()) {
    key = gdk_keyval_from_name(key_name.c_str());
  }
  // Zero is left by an empty key, as in "Ctrl+"; VoidSymbol is GDK's answer for a name it doesn't
  // know.
  if (key == 0 || key == GDK_KEY_VoidSymbol) return std::nullopt;
  guint modifiers = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto modifier = modifier_for(parts[i]);
    if (!modifier) return std::nullopt;
    modifiers |= *modifier;
  }
  return Accelerator{key, static_cast<GdkModifierType>(modifiers)};
}

GtkWidget* build_gtk_menu(const TrayMenu& menu, std::function<void(std::string_view id)> on_click) {
  auto shared_click = std::make_shared<std::function<void(std::string_view)>>(std::move(on_click));
  GtkWidget* gtk_menu = gtk_menu_new();
  // A new menu has a floating reference; sinking it gives the caller a real one to release.
  g_object_ref_sink(gtk_menu);
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(gtk_menu), accelerators);
  // The items let go of the group when they are destroyed, after the menu has let go of it:
  // the group is kept until the menu is finalized.
  g_object_set_data_full(G_OBJECT(gtk_menu), "tarnwell-accelerators", accelerators, g_object_unref);
  for (const auto& entry : menu.entries) {
    GtkWidget* widget = std::holds_alternative<Separator>(entry)
                            ? gtk_separator_menu_item_new()
                            : build_item(std::get<MenuItem>(entry), accelerators, shared_click);
    gtk_menu_shell_append(GTK_MENU_SHELL(gtk_menu), widget);
  }
  // Widgets start hidden. For a GtkMenu this shows the items without popping up the menu itself.
  gtk_widget_show_all(gtk_menu);
  return gtk_menu;
}

}  // namespace tarnwell::shell
