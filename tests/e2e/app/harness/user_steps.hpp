#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/app/harness/scenario.hpp"

// What a user does in the page, step by step; each step checks what the page shows, and every
// page is saved as "<page>-empty", "<page>-filled" and "<page>-notified".
namespace tarnwell::testing::e2e {

// Everything a user does on one form: switch it on or off, choose the scenario's host (typed,
// created), hand over its certificate in the file dialog, and choose `group`, then Apply, which
// must bring every one of `notifications` and no error.
struct FormInput {
  bool toggle = false;
  bool set_host = true;
  std::string group;
  std::vector<std::string> notifications = {"Configuration saved"};
};
void fill_in_and_apply(Scenario& scenario, std::string_view page, const FormInput& input);

// Opens the file dialog with the form's certificate button and chooses `file` in it; the step
// is called `name` in the run's log and failures.
void choose_certificate(Scenario& scenario, std::string_view name,
                        const std::filesystem::path& file);

// Checks the page the window opens at: "/webauthn", "FIDO" selected in the side menu.
void check_start_page(Scenario& scenario);

// Goes to the multi-tool page `page` by its side menu entry `menu_title` and waits for its form
// with `heading` and its tool menu with "Any" alone and selected.
void open_page(Scenario& scenario, std::string_view page, std::string_view menu_title,
               std::string_view heading);

// Adds `tool` in the tool menu and selects it.
void add_and_select_tool(Scenario& scenario, std::string_view tool);

// Looks at the tool menu's life cycle, saved as "cryptoki-new-tool-field", "cryptoki-long-tool"
// and "cryptoki-remove-confirmation": the open add field with its hint, a long tool name added
// (selected at once, marked as not saved), and its removal, confirmed in a dialog naming it.
// Leaves the menu as it was, "Any" selected.
void add_and_remove_long_tool(Scenario& scenario);

}  // namespace tarnwell::testing::e2e
