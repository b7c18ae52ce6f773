#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "shell/application.hpp"

namespace tarnwell::testing::e2e {

// One run of the user's scenario: where it happens and what it works with.
struct Scenario {
  std::string host;
  std::filesystem::path ca_certificate;
  // A CA certificate that signs nothing of the host's, and a file that holds no certificate.
  std::filesystem::path wrong_certificate;
  std::filesystem::path garbage_file;
  // A host that accepts connections on the communicator port and never answers.
  std::string silent_host;
  // Where the fake emulator programs are, and what tells them how to behave.
  std::filesystem::path fakes;
  std::filesystem::path screenshots;
  std::unique_ptr<shell::Application> app;
  WebKitWebView* view = nullptr;
};

// Says on standard error which step failed and why, and what the page showed then, and ends
// the process with status 1 at once (the back end's threads are still running).
[[noreturn]] void fail(const Scenario& scenario, std::string_view step, std::string_view why);

// Runs one step of page script (see PageDriver) with `args` as the constant `args`, saying its
// name on standard output first; its value, or the end of the run.
json::Json step(const Scenario& scenario, std::string_view name, std::string_view script,
                const json::Json& args = json::Json::object());

// Ends the run unless `actual` equals `expected`, whatever the order of object keys.
void expect(const Scenario& scenario, std::string_view what, const json::Json& actual,
            const json::Json& expected);

// Saves what the page shows as SCREENSHOT_DIR/<name>.png, or ends the run.
void snapshot(const Scenario& scenario, std::string_view name);

}  // namespace tarnwell::testing::e2e
