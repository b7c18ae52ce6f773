/*
 * Registers a presenter for fatal failures that builds a modal GTK message box and blocks in its
 * own loop until the user closes it. install_failure_dialog must run first, on the GTK thread,
 * because the presenter compares its caller with the thread recorded there.
 */
#include "shell/failure_dialog.hpp"

#include <gtk/gtk.h>

#include <atomic>
#include <string>
#include <thread>

#include "app/fatal.hpp"

namespace tarnwell::shell {
namespace {

// GTK may be used from this thread only.
std::thread::id gtk_thread;
std::atomic<bool> showing{false};

}  // namespace

void show_failure_dialog(std::string_view message, std::string_view error_debug_form,
                         std::string_view fix) {
  // The thread is tested first, so a call from elsewhere leaves the flag alone. The exchange tests
  // and sets in one step, which turns away a failure raised from inside the dialog's own loop.
  if (std::this_thread::get_id() != gtk_thread || showing.exchange(true)) return;
  // Unlike gtk_init, this returns false without a display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) return;
  const std::string primary(message);
  // The "%s" keeps percent signs in the message from being read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", primary.c_str());
  std::string secondary(fix);
  if (!secondary.empty()) secondary += "\n\n";
  secondary += "Details: ";
  secondary += error_debug_form;
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Tarnwell couldn't start");
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  // So that the fix and the details can be copied into a search or a report.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* item = labels; item != nullptr; item = item->next) {
    if (GTK_IS_LABEL(item->data)) gtk_label_set_selectable(GTK_LABEL(item->data), TRUE);
  }
  // The list is the caller's to free, the labels in it are not.
  g_list_free(labels);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

void install_failure_dialog() {
  gtk_thread = std::this_thread::get_id();
  app::set_failure_presenter(show_failure_dialog);
}

}  // namespace tarnwell::shell
