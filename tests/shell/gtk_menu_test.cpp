/*
 * Checks the two steps from a menu description to GTK widgets: reading an accelerator's text into
 * a key and modifiers, and building a menu whose items report their ids when activated. The menu
 * test walks the real tray menu, activates its items and then looks at the accelerator bound to
 * Quit.
 */
#include "shell/gtk_menu.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/system_tray.hpp"

namespace tarnwell::shell {
namespace {

TEST(ParseAccelerator, ReadsModifiersAndKey) {
  // Cmd and CmdOrCtrl both mean Control here, and letter case is ignored: "Cmd+Q" gives the
  // lower-case key q. A key may stand alone, but an unknown modifier, an unknown key or a missing
  // key gives no value.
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
    ASSERT_EQ(accelerator.has_value(), expected.has_value()) << text;
    // For the texts that must fail there is nothing further to compare, and no value to read.
    if (!accelerator) continue;
    EXPECT_EQ(accelerator->key, expected->first) << text;
    EXPECT_EQ(static_cast<guint>(accelerator->modifiers), expected->second) << text;
  }
}

// The tray menu as the desktop gets it: titles, the separator, Quit's accelerator, the ids.
TEST(BuildGtkMenu, ShowsTheTrayMenuAndReportsClicksById) {
  std::vector<std::string> clicked;
  GtkWidget* menu =
      build_gtk_menu(create_tray_menu(), [&](std::string_view id) { clicked.emplace_back(id); });
  std::vector<std::string> titles;
  // The caller owns the list but not the widgets in it; it is kept until Quit has been looked up
  // in it below.
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    GtkMenuItem* menu_item = GTK_MENU_ITEM(item->data);
    EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(menu_item)));
    titles.push_back(GTK_IS_SEPARATOR_MENU_ITEM(menu_item) ? "---"
                                                           : gtk_menu_item_get_label(menu_item));
    // Activating runs the callback at once, so the ids gather in menu order without the separator.
    if (!GTK_IS_SEPARATOR_MENU_ITEM(menu_item)) gtk_menu_item_activate(menu_item);
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Show", "Hide", "---", "Quit"}));
  EXPECT_EQ(clicked, (std::vector<std::string>{"show", "hide", "quit"}));

  // Ctrl+Q belongs to Quit alone, and its label shows it.
  guint bound = 0;
  gtk_accel_group_query(gtk_menu_get_accel_group(GTK_MENU(menu)), GDK_KEY_q, GDK_CONTROL_MASK,
                        &bound);
  EXPECT_EQ(bound, 1u);
  // Counting from zero, Show is 0, Hide 1, the separator 2 and Quit 3.
  GtkWidget* quit = GTK_WIDGET(g_list_nth_data(items, 3));
  GList* closures = gtk_widget_list_accel_closures(quit);
  EXPECT_EQ(g_list_length(closures), 1u);
  g_list_free(closures);
  GtkWidget* quit_label = gtk_bin_get_child(GTK_BIN(quit));
  int width = 0;
  // The accelerator's width is worked out when the label is measured, so it has to be measured
  // before the width is read.
  gtk_widget_get_preferred_width(quit_label, &width, nullptr);
  EXPECT_GT(gtk_accel_label_get_accel_width(GTK_ACCEL_LABEL(quit_label)), 0u);
  g_list_free(items);
  gtk_widget_destroy(menu);
  // Gives back the reference the test holds, so the menu must not be used after this.
  g_object_unref(menu);
}

}  // namespace
}  // namespace tarnwell::shell
