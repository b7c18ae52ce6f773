#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwell::shell {

// What the page asks the open-file dialog for: one existing file, shown through one filter.
struct FileDialogRequest {
  std::string title;
  std::string filter_name;
  std::vector<std::string> extensions;  // without the dot, letters and digits only
};

// Reads the JSON text of a posted `{title, filterName, extensions, multiple, directory}`.
// `title` defaults to "Open"; `filterName` is a string and `extensions` a non-empty list of
// letter-and-digit strings; `multiple` and `directory`, when present, must be false (one file
// is all the dialog picks); nothing may nest deeper than that list. Any other message fails with
// "Malformed file dialog request: " and the reason.
std::expected<FileDialogRequest, std::string> parse_file_dialog_request(std::string_view json);

// The dialog's filter pattern for an extension, matching any letter case: "pem" gives
// "*.[pP][eE][mM]".
std::string extension_pattern(std::string_view extension);

}  // namespace tarnwell::shell
