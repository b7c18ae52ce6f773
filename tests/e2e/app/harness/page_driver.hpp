#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/json.hpp"
#include "shell/support/gui.hpp"

namespace tarnwell::testing::e2e {

// Drives the front end inside the web view as a user would: every step is page script that
// finds controls by their visible labels and texts, and clicks only what is visible, enabled
// and not covered by anything else at its centre.
class PageDriver {
 public:
  explicit PageDriver(WebKitWebView* view) : view_(view) {}

  // Starts `step`, the body of an async function that may use the helpers below, and returns
  // at once; the GTK main loop must run for it to finish.
  //   waitFor(what, fn, ms)   polls fn until it returns something truthy, and returns that
  //   form()                  the one configuration form, once exactly one is shown
  //   click(el, what)         a pointer click at el's centre, on what is there
  //   type(input, text)       puts text into a field as typing does
  //   key(el, name)           a key press ("Enter", "Delete", "Escape") on el
  //   control(label)          the control named by a form label ("Communicator Host")
  //   chooseOption(text)      clicks the open select menu's entry that reads text
  std::shared_ptr<Evaluation> start(std::string_view step) const;

  // Runs `step` and waits up to `timeout` for it; the error is its exception's message.
  std::expected<json::Json, std::string> run(
      std::string_view step, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  WebKitWebView* view_;
};

}  // namespace tarnwell::testing::e2e
