/*
 * Runs named steps of page script for the scenario and turns whatever goes wrong into the end of
 * the process. step, expect and snapshot all report trouble through fail, so their callers carry
 * on only after success and need not test for errors.
 */
#include "e2e/app/harness/scenario.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "e2e/app/harness/page_driver.hpp"
#include "e2e/app/harness/snapshot.hpp"

namespace tarnwell::testing::e2e {

using json::Json;

[[noreturn]] void fail(const Scenario& scenario, std::string_view step, std::string_view why) {
  std::fprintf(stderr, "e2e: %.*s: %.*s\n", static_cast<int>(step.size()), step.data(),
               static_cast<int>(why.size()), why.data());
  // Without a web view the page's text is left out, and a page that gives no answer within 5 s is
  // passed over too.
  if (scenario.view != nullptr) {
    const auto shown = PageDriver(scenario.view)
                           .run("return {path: location.pathname, text: document.body.innerText};",
                                std::chrono::seconds(5));
    if (shown.has_value()) std::fprintf(stderr, "e2e: the page: %s\n", shown->dump(2).c_str());
  }
  std::fflush(stderr);
  // Ends at once: the back end's threads are still running.
  std::_Exit(1);
}

Json step(const Scenario& scenario, std::string_view name, std::string_view script,
          const Json& args) {
  std::printf("e2e: %.*s\n", static_cast<int>(name.size()), name.data());
  std::fflush(stdout);
  // The arguments are written as a JSON literal, which JavaScript reads as an object, so quotes in
  // a value need no escaping by the caller.
  const auto result =
      PageDriver(scenario.view).run(fmt::format("const args = {};\n{}", args.dump(), script));
  if (!result.has_value()) fail(scenario, name, result.error());
  return *result;
}

void expect(const Scenario& scenario, std::string_view what, const Json& actual,
            const Json& expected) {
  // Key order is the page's business.
  if (nlohmann::json::parse(actual.dump()) != nlohmann::json::parse(expected.dump())) {
    fail(scenario, what, fmt::format("got {}, expected {}", actual.dump(), expected.dump()));
  }
}

void snapshot(const Scenario& scenario, std::string_view name) {
  if (!save_snapshot(scenario.view, scenario.screenshots / fmt::format("{}.png", name))) {
    fail(scenario, name, "no snapshot of the page");
  }
}

}  // namespace tarnwell::testing::e2e
