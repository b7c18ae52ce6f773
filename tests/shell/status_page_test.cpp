// The Status page and the add field's suggestions in the app's own web engine, against the
// product's gateway and the controller API's record of seen tools.
#include <memory>

#include <gtest/gtest.h>

#include "api/answer.hpp"
#include "config/key_value_controller_repo.hpp"
#include "gateway/gateway.hpp"
#include "process/process_manager.hpp"
#include "shell/support/gui.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

using json::Json;

// Runs the page against the real gateway in a temporary home, with one tool already recorded as
// seen. The record is shared: the controller API writes the name into it during set-up, and the
// gateway reads the same object when the page asks, so both tests can expect that name without
// configuring anything.
class StatusPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directories must exist before the store is opened inside them.
    ASSERT_TRUE(fs_.ensure_controller_directory_structure_exists());
    repo_ = std::make_shared<config::KeyValueControllerRepo>(
        config::open_store(home_.controller_directory() / "store").value());
    // An adapter asks the controller API, as `curl .../cryptoki/configuration?tool=firefox-esr`.
    const api::State api_state{repo_, fs_, seen_};
    // Nothing is configured for this tool, so the answer is 404, but the asking itself leaves the
    // name in the record, and both tests rely on that.
    EXPECT_EQ(api::answer_get(api_state, "/cryptoki/configuration?tool=firefox-esr").status, 404);

    // Has to exist before the app is built, since the page's commands are passed to it from then
    // on.
    gateway_ = std::make_unique<gateway::Gateway>(
        commands::State{repo_, std::make_shared<process::ProcessManager>(), fs_, seen_});
    test_ = build_app(TrayHost::Absent,
                      [this](std::string_view command, Json args, commands::Responder respond) {
                        gateway_->invoke(command, std::move(args), std::move(respond));
                      });
    ASSERT_NE(test_.app, nullptr);
    view_ = test_.view();
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(wait_for_load(view_));
  }

  // The order matters on the way out: members are destroyed from the last to the first, so the app
  // is gone before the gateway its callback uses, and the home goes last.
  TempHome home_;
  filesystem::FileSystem fs_;
  std::shared_ptr<config::ControllerRepo> repo_;
  std::shared_ptr<api::SeenTools> seen_ = std::make_shared<api::SeenTools>();
  std::unique_ptr<gateway::Gateway> gateway_;
  TestApp test_;
  WebKitWebView* view_ = nullptr;
};

// Clicks the element that `selector` finds once the page shows it.
void click_when_shown(WebKitWebView* view, const std::string& selector, std::string_view what) {
  // Dumping the selector as JSON gives a quoted and escaped string that JavaScript can read, which
  // is needed because selectors such as a[aria-label="Status"] contain quotes themselves.
  const auto shown =
      wait_in_page(view, "document.querySelector(" + Json(selector).dump() + ") !== null", what);
  // A failed assertion here leaves only this helper and not the test that called it.
  ASSERT_TRUE(shown.has_value()) << shown.error();
  evaluate(view, "document.querySelector(" + Json(selector).dump() + ").click(); return true;");
}

TEST_F(StatusPageTest, TypingFireInThePkcs11AddFieldOffersTheSeenName) {
  click_when_shown(view_, "a[aria-label=\"PKCS#11\"]", "the menu's PKCS#11 entry");
  click_when_shown(view_, "a[aria-label=\"Add tool\"]", "the PKCS#11 page's Add tool control");
  // The text goes in through the prototype's own setter, past any setter placed on the element
  // itself, and the bubbling event then tells the page's listeners about it, as typing would.
  evaluate(view_, R"(
    const input = document.querySelector('input[name="new_tool_input"]');
    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    setValue.call(input, 'fire');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;)");
  // With no suggestions the texts join to an empty string, which is falsy, so it isn't taken for
  // an offer.
  const auto offered = wait_in_page(
      view_,
      "Array.from(document.querySelectorAll('[role=option]')).map((o) => o.textContent)"
      ".filter((t) => t.length > 0).join('|')",
      "the suggestions for \"fire\"");
  ASSERT_TRUE(offered.has_value()) << offered.error();
  // The whole text is compared, so "fire" must bring up this one suggestion and no other.
  EXPECT_EQ(*offered, Json("firefox-esr — asked just now"));
  EXPECT_TRUE(snapshot_if_asked(view_, "webkit-suggestions"));
}

TEST_F(StatusPageTest, TheStatusEntryOpensTheChecksAndTheSeenTools) {
  click_when_shown(view_, "a[aria-label=\"Status\"]", "the menu's Status entry");
  // The set-up checks run programs, which a loaded machine makes slow.
  const auto shown =
      wait_in_page(view_,
                   "document.querySelector('.status-page__summary') && "
                   "document.querySelector('[aria-label=\"Tools seen\"]') && "
                   "[document.querySelectorAll('[aria-label=\"Set-up\"] li').length > 0, "
                   "document.querySelector('[aria-label=\"Tools seen\"]').textContent]",
                   "the set-up checks' summary and the tools seen");
  // The chain of && gives the array once both the summary and the list of tools exist. An array is
  // truthy even when its first value is false, so that value gets a check of its own below.
  ASSERT_TRUE(shown.has_value()) << shown.error();
  ASSERT_TRUE(shown->is_array()) << *shown;
  EXPECT_EQ((*shown)[0], Json(true));
  // Searched for and not compared whole, because the text of the list holds more than the tool's
  // name.
  EXPECT_NE((*shown)[1].get<std::string>().find("firefox-esr"), std::string::npos) << *shown;
  EXPECT_TRUE(snapshot_if_asked(view_, "webkit-status"));
}

}  // namespace
}  // namespace tarnwell::testing
