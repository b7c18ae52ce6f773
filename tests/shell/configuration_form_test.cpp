// The configuration form in the app's own web engine, in its 550 × 400 window, against a back end
// of scripted answers: every reason can be read whole where it belongs, names fit, and no
// tooltip ever stands between the pointer and a control.
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/support/gui.hpp"
#include "shell/support/real_pointer.hpp"

namespace tarnwell::testing {
namespace {

using json::Json;
using Answerer = std::function<commands::Answer(const Json& args)>;

// Page script helpers, put before every step. `until` polls for up to 15 s; `shownWhole` lists
// what of the form cannot be read in full: a reason outside the window, cut, or under a
// notification; a text cut without its whole form one hover away; two controls on each other.
constexpr std::string_view kHelpers = R"js(
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, fn) {
  for (let i = 0; i < 750; i++) {
    const v = fn();
    if (v) return v;
    await sleep(20);
  }
  throw new Error('timed out waiting for ' + what);
}
const form = () => document.querySelector('.interface-configuration__form');
const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 &&
    b.top < a.bottom - 0.5;
function shownWhole() {
  const problems = [];
  const toasts = [...document.querySelectorAll('.Toastify__toast')].map((t) => t.getBoundingClientRect());
  for (const r of form().querySelectorAll('.field-reason')) {
    const box = r.getBoundingClientRect();
    if (box.top < 0 || box.left < 0 || box.bottom > innerHeight || box.right > innerWidth) {
      problems.push('outside the window: ' + r.textContent);
    }
    if (r.scrollWidth > r.clientWidth + 1 || r.scrollHeight > r.clientHeight + 1) problems.push('cut: ' + r.textContent);
    if (toasts.some((t) => overlap(t, box))) problems.push('under a notification: ' + r.textContent);
  }
  for (const e of form().querySelectorAll('.group-select__name, .group-select__id, .middle-ellipsis, h2, label')) {
    if (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1) problems.push('cut by CSS: ' + e.textContent);
  }
  const controls = [form().querySelector('h2'), form().querySelector('.react-switch-bg'),
      ...form().querySelectorAll('.host-select__control, .certificate-button, .group-select__control, .form__apply, label')];
  const boxes = controls.map((c) => [c, c.getBoundingClientRect()]);
  for (const [c, b] of boxes) {
    if (b.top < 0 || b.bottom > innerHeight || b.right > innerWidth) problems.push('outside the window: ' + c.className);
    if (toasts.some((t) => overlap(t, b))) problems.push('under a notification: ' + c.className);
    for (const [d, e] of boxes) if (c !== d && !c.contains(d) && !d.contains(c) && overlap(b, e)) {
      problems.push(c.className + ' on ' + d.className);
    }
  }
  return problems;
}
function reasons() {
  return [...form().querySelectorAll('.interface-configuration__reason')].map((r) =>
      [r.className.replace(/.*--/, ''), r.textContent]);
}
async function clickOn(el) {
  el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  el.dispatchEvent(new MouseEvent('mouseup', { bubbles: true, button: 0 }));
  el.click();
  await sleep(0);
}
async function chooseGroup(name) {
  const input = form().querySelector('input[name="selectedGroup"]').parentElement;
  const control = form().querySelector('.group-select__control');
  control.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
  const option = await until('the group ' + name, () => [...document.querySelectorAll('[role="option"]')]
      .find((o) => o.querySelector('.group-select__name')?.textContent === name));
  option.click();
  await until('the group chosen', () =>
      form().querySelector('.group-select__single-value .group-select__name')?.textContent === name);
  // The box keeps the focus, as after a click; a real pointer comes next.
  document.activeElement?.blur();
}
)js";

const Json kGroups = Json::parse(R"([
  {"name": "Signing", "group_id": "0x0123456789ABCDEF0123456789ABCDEF"},
  {"name": "Backup quorum", "group_id": "0xAB12"}
])");

// A host name long enough to be cut in the box of the narrow multi-tool form.
constexpr std::string_view kLongHost = "communicator-eu-west-2.signing.tarnwell-example.org";

class ConfigurationFormTest : public ::testing::Test {
 public:
  // From now on `command` is answered by `answerer`, or fails with `error`.
  void answer(const std::string& command, Answerer answerer) {
    std::lock_guard lock(mutex_);
    answers_[command] = std::move(answerer);
  }
  void fail(const std::string& command, std::string error) {
    answer(command, [error](const Json&) { return commands::Answer(std::unexpected(error)); });
  }

 protected:
  void SetUp() override {
    answer("get_configured_tools", [](const Json&) { return Json::array(); });
    answer("get_interface_configuration", [](const Json&) {
      return Json{{"isEnabled", true},
                  {"communicatorHostname", "localhost"},
                  {"selectedGroup", "0x0123456789ABCDEF0123456789ABCDEF"}};
    });
    answer("is_certificate_present", [](const Json&) { return Json(true); });
    answer("get_groups", [](const Json&) { return kGroups; });
    answer("get_stored_certificate", [](const Json&) {
      return Json{{"subject", "CN=Test CA"},
                  {"notAfter", "2027-01-05T10:00:00Z"},
                  {"expired", false},
                  {"count", 1}};
    });
    answer("is_interface_process_running", [](const Json&) { return Json(true); });
    answer("set_interface_configuration", [](const Json&) { return Json(nullptr); });
    test_ = build_app(
        TrayHost::Absent, [this](std::string_view command, Json args, commands::Responder respond) {
          Answerer answerer;
          {
            std::lock_guard lock(mutex_);
            calls_.emplace_back(std::string(command), args);
            if (auto found = answers_.find(std::string(command)); found != answers_.end()) {
              answerer = found->second;
            }
          }
          respond(answerer ? answerer(args)
                           : commands::Answer(std::unexpected("command " + std::string(command) +
                                                              " not found")));
        });
    ASSERT_NE(test_.app, nullptr);
    view_ = test_.view();
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(wait_for_load(view_));
  }

  std::vector<Json> calls_of(std::string_view command) {
    std::lock_guard lock(mutex_);
    std::vector<Json> found;
    for (const auto& [name, args] : calls_) {
      if (name == command) found.push_back(args);
    }
    return found;
  }

  // Opens `path` afresh and waits for its form to have loaded its groups (or failed to).
  void open(const std::string& path) {
    ASSERT_TRUE(load(view_, ("tarnwell://app" + path).c_str()));
    ASSERT_EQ(page(R"js(
      await until('the form', () => form() && form().querySelector('h2'));
      // Measured in the page's own font.
      await document.fonts.ready;
      await until('the groups', () => !form().querySelector('.group-select__row[aria-busy="true"]') &&
          (form().querySelector('.group-select__single-value') || form().querySelector('.field-reason')));
      return true;)js"),
              Json(true));
  }

  // Runs `body` after the helpers; its value, or {"exception": message}.
  Json page(std::string_view body) {
    return evaluate(view_, std::string(kHelpers) + std::string(body));
  }

  std::mutex mutex_;
  std::map<std::string, Answerer> answers_;
  std::vector<std::pair<std::string, Json>> calls_;
  TestApp test_;
  WebKitWebView* view_ = nullptr;
};

const std::string kUnreachable =
    "Couldn't get groups\nThe host could not be reached: the connection to "
    "communicator-eu-west-2.signing.tarnwell-example.org port 1337 was refused. Check that the "
    "communicator runs there and that no firewall is in the way.";
const std::string kMissing =
    "Could not spawn process\nThe card emulator \"vicc\" was not found on PATH: install it, or "
    "add its folder to PATH.";

// The text after a failure's first line: the cause.
std::string cause(const std::string& failure) { return failure.substr(failure.find('\n') + 1); }

struct ReasonCase {
  const char* name;
  const char* path;
  std::function<void(ConfigurationFormTest&)> arrange;
  // Page script run once the form has loaded.
  std::string act;
  // The reasons the form shows: [field, text].
  Json reasons;
};

// Chooses the second group, applies, and waits until the save has answered.
const std::string kChooseAndApply = R"js(
  await chooseGroup('Backup quorum');
  form().querySelector('.form__apply').click();
  await until('the save', () => form().querySelector('.interface-configuration__reason--save') ||
      [...document.querySelectorAll('.Toastify__toast')].some((t) => t.textContent === 'Configuration saved'));
  await until('the notifications to settle', () => [...document.querySelectorAll('.Toastify__toast')]
      .every((t) => t.getAnimations().every((a) => a.playState !== 'running')));
)js";

const ReasonCase kReasonCases[] = {
    {"webauthn-groups-failed", "/webauthn",
     [](ConfigurationFormTest& t) { t.fail("get_groups", kUnreachable); }, "",
     Json::array({Json::array(
         {"group", "Failed to fetch groups from \"localhost\"" + cause(kUnreachable)})})},
    {"cryptoki-groups-failed", "/cryptoki",
     [](ConfigurationFormTest& t) { t.fail("get_groups", kUnreachable); }, "",
     Json::array({Json::array(
         {"group", "Failed to fetch groups from \"localhost\"" + cause(kUnreachable)})})},
    {"pcsc-switch-failed", "/pcsc",
     [](ConfigurationFormTest& t) {
       t.answer("get_interface_configuration", [](const Json&) {
         return Json{{"isEnabled", false},
                     {"communicatorHostname", "localhost"},
                     {"selectedGroup", "0x0123456789ABCDEF0123456789ABCDEF"}};
       });
       t.fail("spawn_interface_process", kMissing);
       t.answer("is_interface_process_running", [](const Json&) { return Json(false); });
     },
     std::string(R"js(
       await clickOn(form().querySelector('input[role="switch"]'));
       await until('the switch on', () => form().querySelector('input[role="switch"]').checked);
     )js") +
         kChooseAndApply,
     Json::array(
         {Json::array({"enable", "Could not toggle interface process" + cause(kMissing)})})},
    {"cryptoki-save-failed", "/cryptoki",
     [](ConfigurationFormTest& t) {
       t.fail("set_interface_configuration", "Could not store interface configuration");
     },
     kChooseAndApply,
     Json::array({Json::array({"save",
                               "Failed to save configuration"
                               "Could not store interface configuration"})})},
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class ReasonsTest : public ConfigurationFormTest,
                    public ::testing::WithParamInterface<ReasonCase> {};

// The reason stands whole under its field, inside the window and clear of the notifications,
// with every control still in sight and apart; none of it waits for a hover.
TEST_P(ReasonsTest, StandWholeUnderTheirFieldInTheWindow) {
  const ReasonCase& c = GetParam();
  c.arrange(*this);
  open(c.path);
  ASSERT_EQ(page(c.act + "\nreturn true;"), Json(true));
  EXPECT_EQ(page("return reasons();"), c.reasons);
  EXPECT_EQ(page("return shownWhole();"), Json::array());
  EXPECT_EQ(page("return form().querySelectorAll('[title]').length;"), Json(0));
  EXPECT_TRUE(snapshot_if_asked(view_, std::string("webkit-form-") + c.name));
}

INSTANTIATE_TEST_SUITE_P(Failures, ReasonsTest, ::testing::ValuesIn(kReasonCases),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase(name, '-');
                           return name;
                         });

// A failed emulator start keeps the group chosen with it saved, off, as the emulator is.
TEST_F(ConfigurationFormTest, AFailedSwitchStillSavesTheGroupWithWhatRuns) {
  kReasonCases[2].arrange(*this);
  open("/pcsc");
  ASSERT_EQ(page(kReasonCases[2].act + R"js(
    await until('the switch off again', () => !form().querySelector('input[role="switch"]').checked);
    return true;)js"),
            Json(true));
  const auto saved = calls_of("set_interface_configuration");
  ASSERT_EQ(saved.size(), 1u);
  // Key order is the page's business.
  EXPECT_EQ(nlohmann::json::parse(saved[0]["configuration"].dump()),
            nlohmann::json::parse(R"({"isEnabled": false, "communicatorHostname": "localhost",
                                      "selectedGroup": "0xAB12"})"));
}

// Whether a native tooltip (a window of its own, over the page) is on the screen.
bool native_tooltip_shown() {
  bool shown = false;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_widget_get_mapped(GTK_WIDGET(window)) &&
        gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_TOOLTIP) {
      shown = true;
    }
  }
  g_list_free(windows);
  return shown;
}

// The real pointer, to the page's point `at` ([x, y] in CSS pixels).
void move(const RealPointer& pointer, const Json& at) {
  pointer.move(at[0].get<int>(), at[1].get<int>());
}

// As the user did: pick a group, rest on the group box long enough for any tooltip to open,
// then go straight to Apply and click. Each of the twenty clicks must save, and no native
// tooltip may open on the way, nor the page's own hint cover Apply. Every wait is for what the
// page shows or gets (its hint placed, the click, the save), so a loaded machine only makes the
// test slower; the page notes where each click landed, for a failure to say.
TEST_F(ConfigurationFormTest, TwentyFastMovesFromTheGroupBoxToApplyAllSave) {
  open("/webauthn");
  const std::string centre = R"js(
    const box = document.querySelector(args).getBoundingClientRect();
    return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];)js";
  auto centre_of = [&](const std::string& selector) {
    return page("const args = " + Json(selector).dump() + ";" + centre);
  };
  // Kept in the document, so that a wait on the page's changes sees them.
  ASSERT_EQ(page(R"js(
    const clicks = [];
    let submits = 0;
    // Only the pointer's clicks: the script's own (choosing a group) are not trusted.
    addEventListener('click', (e) => {
      if (!e.isTrusted) return;
      clicks.push(String(e.target.className));
      document.body.dataset.clicks = JSON.stringify(clicks);
    }, true);
    form().addEventListener('submit', () => (document.body.dataset.submits = ++submits), true);
    return true;)js"),
            Json(true));
  // The page's hint once placed (it starts at the window's corner): whether it covers Apply.
  constexpr std::string_view kHintPlaced = R"js((() => {
    const hint = document.querySelector('[role="tooltip"]');
    if (!hint || hint.style.top === '') return null;
    const a = hint.getBoundingClientRect();
    const b = document.querySelector('.form__apply').getBoundingClientRect();
    return { overApply: a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom };
  })())js";
  RealPointer pointer(view_);
  int native_tooltips = 0;
  int hints_over_apply = 0;
  const char* names[] = {"Backup quorum", "Signing"};
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const std::string click = std::to_string(i + 1);
    // From outside the form, so that the box is entered.
    pointer.move(5, 395);
    ASSERT_EQ(page("await chooseGroup(" + Json(names[i % 2]).dump() + "); return true;"),
              Json(true));
    const Json group_box = centre_of(".group-select__control");
    const Json apply = centre_of(".form__apply");
    ASSERT_TRUE(group_box.is_array() && apply.is_array()) << group_box << " " << apply;
    move(pointer, group_box);
    // At least the engine's tooltip delay, for a native tooltip to show if there were one.
    run_for(std::chrono::milliseconds(600 + 100 * (i % 4)));
    const auto hint = wait_in_page(view_, kHintPlaced, "the group's hint above the box");
    ASSERT_TRUE(hint.has_value()) << hint.error();
    if ((*hint)["overApply"] == Json(true)) ++hints_over_apply;
    native_tooltips += native_tooltip_shown() ? 1 : 0;
    move(pointer, apply);
    pointer.click();
    const auto clicked =
        wait_in_page(view_,
                     "JSON.parse(document.body.dataset.clicks ?? '[]').length >= " + click +
                         " && document.body.dataset.clicks",
                     "click " + click + " to reach the page");
    ASSERT_TRUE(clicked.has_value()) << clicked.error();
    const auto submitted =
        wait_in_page(view_, "Number(document.body.dataset.submits ?? 0) >= " + click,
                     "click " + click + " to submit the form", std::chrono::seconds(10));
    ASSERT_TRUE(submitted.has_value())
        << submitted.error() << "; the clicks landed on " << clicked->dump();
    ASSERT_TRUE(run_until(
        [&] {
          return calls_of("set_interface_configuration").size() == static_cast<size_t>(i + 1);
        },
        std::chrono::seconds(60)))
        << "waited 60 s for save " << click
        << " after its Apply; saves: " << calls_of("set_interface_configuration").size();
  }
  EXPECT_EQ(native_tooltips, 0);
  EXPECT_EQ(hints_over_apply, 0);
  const auto saved = calls_of("set_interface_configuration");
  ASSERT_EQ(saved.size(), 20u);
  EXPECT_EQ(saved.back()["configuration"]["selectedGroup"], kGroups[0]["group_id"]);
}

// A short group id is whole, a long group name wraps to two lines instead of being cut, and a
// host name too long for the narrow box keeps its first and last characters, whole on hover.
TEST_F(ConfigurationFormTest, FitsNamesAndIdentifiersInTheNarrowForm) {
  answer("get_interface_configuration", [](const Json&) {
    return Json{{"isEnabled", true},
                {"communicatorHostname", std::string(kLongHost)},
                {"selectedGroup", "0xAB12"}};
  });
  open("/cryptoki");
  const Json shown = page(R"js(
    const name = form().querySelector('.group-select__single-value .group-select__name');
    const lines = Math.round(name.getBoundingClientRect().height / parseFloat(getComputedStyle(name).lineHeight));
    return {
      id: form().querySelector('.group-select__single-value .group-select__id').textContent,
      name: name.textContent,
      lines,
      host: form().querySelector('.host-select__single-value').textContent,
      problems: shownWhole(),
    };)js");
  EXPECT_EQ(shown["id"], "0xAB12");
  EXPECT_EQ(shown["name"], "Backup quorum");
  EXPECT_EQ(shown["lines"], 2);
  EXPECT_EQ(shown["problems"], Json::array());
  const std::string host = shown["host"].get<std::string>();
  ASSERT_NE(host, kLongHost);
  EXPECT_EQ(host.front(), kLongHost.front());
  EXPECT_EQ(host.back(), kLongHost.back());
  EXPECT_NE(host.find("…"), std::string::npos);
  EXPECT_TRUE(snapshot_if_asked(view_, "webkit-form-narrow-names"));

  // In the open group menu too, an identifier that does not fit is cut in the middle only: its
  // end, which tells groups apart, stays in sight.
  const Json menu = page(R"js(
    const control = form().querySelector('.group-select__control');
    control.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    const ids = await until('the group menu', () => {
      const found = [...document.querySelectorAll('[role="option"] .group-select__id')];
      return found.length === 2 && found;
    });
    await sleep(100);
    const shown = ids.map((e) => ({ text: e.textContent, cut: e.scrollWidth > e.clientWidth + 1 }));
    control.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    document.activeElement?.blur();
    return shown;)js");
  ASSERT_TRUE(menu.is_array()) << menu;
  ASSERT_EQ(menu.size(), kGroups.size());
  for (std::size_t i = 0; i < kGroups.size(); ++i) {
    const std::string id = kGroups[i]["group_id"].get<std::string>();
    const std::string text = menu[i]["text"].get<std::string>();
    SCOPED_TRACE(text);
    EXPECT_EQ(menu[i]["cut"], Json(false));
    ASSERT_GE(text.size(), 4u);
    EXPECT_EQ(text.substr(0, 4), id.substr(0, 4));
    EXPECT_EQ(text.back(), id.back());
  }

  RealPointer pointer(view_);
  move(pointer,
       page("const b = form().querySelector('.host-select__single-value').getBoundingClientRect();"
            "return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];"));
  const auto hint = wait_in_page(view_, "document.querySelector('[role=\"tooltip\"]')?.textContent",
                                 "the host's hint");
  ASSERT_TRUE(hint.has_value()) << hint.error();
  EXPECT_EQ(*hint, Json(std::string(kLongHost)));
  EXPECT_TRUE(snapshot_if_asked(view_, "webkit-form-host-hint"));

  // In the open menu a name is whole, broken only after a dot or a hyphen.
  const Json breaks = page(R"js(const args = 'communicator.tarnwell.dev';
    form().querySelector('.host-select__control').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
    const option = await until('the long host', () => [...document.querySelectorAll('[role="option"]')]
        .find((o) => o.textContent === args));
    const walker = document.createTreeWalker(option, NodeFilter.SHOW_TEXT);
    const chars = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) for (let i = 0; i < node.length; i++) {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      chars.push([node.data[i], range.getBoundingClientRect().top]);
    }
    const after = [];
    for (let i = 1; i < chars.length; i++) if (chars[i][1] > chars[i - 1][1] + 2) after.push(chars[i - 1][0]);
    return after;)js");
  ASSERT_TRUE(breaks.is_array()) << breaks;
  EXPECT_FALSE(breaks.empty());
  for (const auto& c : breaks) EXPECT_TRUE(c == "." || c == "-") << breaks;
  EXPECT_TRUE(snapshot_if_asked(view_, "webkit-form-host-menu"));
}

// A disabled control says, in the page's hint, what enables it: the pointer over a disabled
// button reaches the hint around it.
TEST_F(ConfigurationFormTest, ADisabledControlSaysWhatEnablesItOnHover) {
  answer("get_interface_configuration", [](const Json&) { return Json(nullptr); });
  ASSERT_TRUE(load(view_, "tarnwell://app/cryptoki"));
  ASSERT_EQ(
      page("await until('the form', () => form()?.querySelector('.certificate-button:disabled'));"
           "await sleep(500); return true;"),
      Json(true));
  RealPointer pointer(view_);
  pointer.move(5, 395);
  move(pointer,
       page("const b = form().querySelector('.certificate-button').getBoundingClientRect();"
            "return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];"));
  EXPECT_EQ(
      page("return (await until('the hint', () => document.querySelector('[role=\"tooltip\"]')))"
           ".textContent;"),
      Json("Choose the communicator host first"));
}

}  // namespace
}  // namespace tarnwell::testing
