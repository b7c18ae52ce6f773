/*
 * Lets the page ask for a native file chooser through a script message and get the chosen path as
 * the reply. on_message parses the request and either answers with an error at once or hands the
 * pending reply to show_dialog, which returns without waiting; on_response answers later, when the
 * user is done. The handler's flag, set on showing and cleared on the response, keeps it to one
 * dialog at a time.
 */
#include "shell/file_dialog.hpp"

#include <memory>
#include <string>
#include <utility>

#include "shell/file_dialog_request.hpp"
#include "shell/script_reply.hpp"

namespace tarnwell::shell {
namespace {

// One per attach_file_dialog call, deleted by the callback registered with it.
struct Handler {
  GtkWindow* parent;
  bool dialog_open = false;
};

// Carries the pending reply from show_dialog to on_response, which takes ownership and deletes it.
struct OpenDialog {
  Handler* handler;
  std::unique_ptr<ScriptReply> reply;
};

commands::Answer chosen_path(GtkFileChooser* chooser) {
  char* filename = gtk_file_chooser_get_filename(chooser);
  // A choice without a local file name is answered with null, just like a cancelled dialog.
  if (filename == nullptr) return json::Json(nullptr);
  char* utf8 = g_filename_to_utf8(filename, -1, nullptr, nullptr, nullptr);
  g_free(filename);
  if (utf8 == nullptr) {
    return std::unexpected(std::string("The chosen file's name is not valid UTF-8"));
  }
  json::Json path = std::string(utf8);
  g_free(utf8);
  return path;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenDialog> open(static_cast<OpenDialog*>(data));
  // Cleared before the answer goes out, so the page can ask for another dialog as soon as it has
  // this one's result.
  open->handler->dialog_open = false;
  open->reply->answer(response == GTK_RESPONSE_ACCEPT ? chosen_path(GTK_FILE_CHOOSER(dialog))
                                                      : json::Json(nullptr));
  // Drops the reference from gtk_file_chooser_native_new; the toolkit does not own native dialogs.
  g_object_unref(dialog);
}

void show_dialog(Handler& handler, const FileDialogRequest& request,
                 std::unique_ptr<ScriptReply> reply) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.c_str(), handler.parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  for (const auto& extension : request.extensions) {
    gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);  // takes the filter's floating reference

  handler.dialog_open = true;
  auto* open = new OpenDialog{&handler, std::move(reply)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto& handler = *static_cast<Handler*>(data);
  // Wrapped before parsing, so that the error branches can answer through it too.
  auto pending = std::make_unique<ScriptReply>(reply, jsc_value_get_context(message));
  auto request = parse_file_dialog_request(message_json(message));
  if (!request.has_value()) {
    pending->answer(std::unexpected(std::move(request.error())));
  } else if (handler.dialog_open) {
    pending->answer(std::unexpected(std::string("A file dialog is open already")));
  } else {
    show_dialog(handler, *request, std::move(pending));
  }
  // Tells WebKit that the message is handled, even while the reply is still to come.
  return TRUE;
}

}  // namespace

void attach_file_dialog(WebKitUserContentManager* manager, GtkWindow* parent) {
  register_handler(manager, kFileDialogHandlerName, on_message, new Handler{parent},
                   [](gpointer data) { delete static_cast<Handler*>(data); });
}

}  // namespace tarnwell::shell
