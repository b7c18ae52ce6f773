/*
 * Answers the app's GTK file chooser from inside the process in three stages: poll until the
 * dialog is shown, set the file name and poll until the chooser reports it back, then send the
 * accept response.
 */
#include "e2e/app/harness/file_dialog_answer.hpp"

#include <gtk/gtk.h>

#include "shell/support/gui.hpp"

namespace tarnwell::testing::e2e {
bool choose_file_in_dialog(const std::filesystem::path& file) {
  GtkFileChooserDialog* dialog = nullptr;
  if (!run_until([&] { return (dialog = shown_file_dialog()) != nullptr; },
                 std::chrono::seconds(15))) {
    return false;
  }
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_filename(chooser, file.c_str());
  // The chooser takes the name once it has read the folder.
  const bool taken = run_until([&] {
    g_autofree char* chosen = gtk_file_chooser_get_filename(chooser);
    return chosen != nullptr && file == chosen;
  });
  // Accepting now would hand over whatever else the chooser holds, so the dialog stays unanswered.
  if (!taken) return false;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  return true;
}

}  // namespace tarnwell::testing::e2e
