#pragma once

#include <filesystem>

namespace tarnwell::testing::e2e {

// Waits (running the GTK main loop, up to 15 s) for the app's file-open dialog, chooses `file`
// in it and opens it, as a user would; false when no dialog came or it would not take the file.
bool choose_file_in_dialog(const std::filesystem::path& file);

}  // namespace tarnwell::testing::e2e
