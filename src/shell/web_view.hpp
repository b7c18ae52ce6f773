#pragma once

#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/invoke_channel.hpp"

// The web view that renders the front end.
namespace tarnwell::shell {

// Whether the web view may go to `uri`: only the app's own pages (tarnwell://app/...).
bool is_app_uri(std::string_view uri);

// A web view on a context of its own that keeps nothing on disk, serves the bundled front end,
// carries the page's calls to `invoker` and opens file dialogs modal to `dialog_parent`. It
// refuses every navigation elsewhere and every new window, and has no developer tools and no
// file access. Nothing of a browser shows: no context menu of the engine, no history navigation
// (keys, mouse buttons, gestures, back/forward loads), no zoom (keys, Ctrl with the wheel, or
// otherwise), no reload key and no drop from outside. It loads nothing until `load_page`.
GtkWidget* create_web_view(Invoker invoker, GtkWindow* dialog_parent);

// Opens the front end at `path` ("/" for the start page).
void load_page(WebKitWebView* view, std::string_view path);

// Tells the page whether its window has the desktop's frame, with a close control of its own:
// the document element carries data-window-frame="desktop" then, from the document's start on.
void set_window_frame(WebKitWebView* view, bool framed);

// The page's own background colour, as its document declares it (<meta name="theme-color">),
// so that the view shows it before the page's first frame; dark grey when none is declared.
GdkRGBA page_background(std::string_view document);

}  // namespace tarnwell::shell
