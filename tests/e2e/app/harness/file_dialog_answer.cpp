#include "e2e/app/harness/file_dialog_answer.hpp"

#include <gtk/gtk.h>

#include "shell/support/gui.hpp"

namespace tarnwell::testing::e2e {
namespace {

// Without a portal (the test session has none) the native dialog is a GTK dialog of the app's.
GtkFileChooserDialog* shown_dialog() {
  GtkFileChooserDialog* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(window->data) &&
        gtk_widget_get_visible(GTK_WIDGET(window->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(window->data);
    }
  }
  g_list_free(windows);
  return found;
}

}  // namespace

bool choose_file_in_dialog(const std::filesystem::path& file) {
  GtkFileChooserDialog* dialog = nullptr;
  if (!run_until([&] { return (dialog = shown_dialog()) != nullptr; }, std::chrono::seconds(15))) {
    return false;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_filename(chooser, file.c_str());
  // The chooser takes the name once it has read the folder.
  const bool taken = run_until([&] {
    g_autofree char* chosen = gtk_file_chooser_get_filename(chooser);
    return chosen != nullptr && file == chosen;
  });
  if (!taken) return false;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return true;
}

}  // namespace tarnwell::testing::e2e
