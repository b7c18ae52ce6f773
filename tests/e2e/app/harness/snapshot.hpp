#pragma once

#include <filesystem>

#include <webkit2/webkit2.h>

namespace tarnwell::testing::e2e {

// Writes what the web view shows as a PNG at `file`, running the GTK main loop until WebKit has
// drawn it; false when it could not.
bool save_snapshot(WebKitWebView* view, const std::filesystem::path& file);

}  // namespace tarnwell::testing::e2e
