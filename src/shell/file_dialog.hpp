#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

// The page's native open-file dialog:
// `window.webkit.messageHandlers.openFileDialog.postMessage({title, filterName, extensions,
// multiple, directory})` resolves with the JSON text of the chosen file's path, or of null when
// the user cancels.
namespace tarnwell::shell {

// The name of the page's message handler.
inline constexpr const char* kFileDialogHandlerName = "openFileDialog";

// Registers the handler on `manager`. Each request opens a dialog modal to `parent`, which must
// outlive the manager. One dialog is open at a time: a request while one is open, a malformed
// request and a chosen name that is not UTF-8 are answered with an error.
void attach_file_dialog(WebKitUserContentManager* manager, GtkWindow* parent);

}  // namespace tarnwell::shell
