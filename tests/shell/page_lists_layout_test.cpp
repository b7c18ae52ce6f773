// The tool menu and the Status page as the app's own web engine lays them out in the 550 × 400
// window: names that fit shown whole and never under the remove control, a cut name keeping its
// end and shown whole on focus, the add field inside the menu, a screenful of entries drawn out
// of 10,000; one scrolling box on the Status page, at the window's edge. The back end is a
// stand-in.
#include <fmt/format.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/support/gui.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::testing {
namespace {

using json::Json;

// The page's objects come with their keys in any order; compared as sets of keys.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(json::dump(value)); }

// Waits in the page until `condition` (a JavaScript expression) is truthy and returns its value;
// null after 20 s.
std::string until(std::string_view condition) {
  // Four hundred rounds of 50 ms make up the 20 s. The condition is pasted into the loop and so
  // evaluated afresh in each round; the doubled braces are how fmt writes a single one.
  return fmt::format(
      "for (let i = 0; i < 400; i++) {{ const v = ({}); if (v) return v;"
      " await new Promise((r) => setTimeout(r, 50)); }} return null;",
      condition);
}

// Helpers in the page: the rectangle of an element or of its text, and whether two meet.
constexpr std::string_view kGeometry = R"js(
  const box = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
  const rect = (element) => box(element.getBoundingClientRect());
  const textRect = (element) => {
    const range = document.createRange();
    range.selectNodeContents(element);
    return box(range.getBoundingClientRect());
  };
  const meet = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  const entry = (name) => Array.from(document.querySelectorAll('.tool-menu__item')).find((e) => e.textContent === name);
  // Whether the entry shows its whole name: the part that gives way is not cut.
  const whole = (link) => {
    const head = link.querySelector('.tool-menu__name-head');
    return head.scrollWidth <= head.clientWidth;
  };
)js";

// Builds the app over canned answers so that a test decides what the lists hold. A test calls
// open() first, then go_to() to reach a page, and only then measures with in_page(). The command
// handler keeps a pointer to the fixture and reads its fields whenever the page asks, and the app
// is declared after those fields so that it is destroyed before them.
class PageListsLayoutTest : public ::testing::Test {
 protected:
  // Opens the app with `tools` listed for PKCS#11 and `status` as the set-up report.
  void open(std::vector<std::string> tools, Json status = {{"checks", Json::array()},
                                                          {"seen_tools", Json::object()}}) {
    // Both are set before the app is built, because the page may ask for them as soon as it loads.
    tools_ = std::move(tools);
    status_ = std::move(status);
    test_ = build_app(TrayHost::Absent,
                      [this](std::string_view command, Json args, commands::Responder respond) {
                        respond(answer(command, args));
                      });
    ASSERT_NE(test_.app, nullptr);
    view_ = test_.view();
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(wait_for_load(view_));
  }

  Json answer(std::string_view command, const Json& args) const {
    if (command == "get_configured_tools") {
      // Only the PKCS#11 interface, which the commands call cryptoki, has tools; another
      // interface, or a request that names none, gets an empty list.
      return args.value("cryptographicInterface", "") == "cryptoki" ? Json(tools_) : Json::array();
    }
    if (command == "get_setup_status") return status_;
    if (command == "get_seen_tools") return {{"seen_tools", Json::object()}};
    if (command == "is_certificate_present" || command == "is_interface_process_running") {
      return false;
    }
    if (command == "get_groups") return Json::array();
    // A command not named above is still answered, with null, so the page is not left waiting for
    // a reply.
    return nullptr;
  }

  // Clicks the side menu's entry `title` and waits for `shown` (a JavaScript expression).
  void go_to(std::string_view title, std::string_view shown) {
    const std::string link = fmt::format("document.querySelector('a[aria-label=\"{}\"]')", title);
    ASSERT_EQ(wait_in_page(view_, link + " !== null", "the side menu"), Json(true));
    evaluate(view_, link + ".click(); return null;");
    // Ending in "&& true" turns whatever truthy value the expression has, such as an element, into
    // plain true, which can be compared with Json(true).
    ASSERT_EQ(wait_in_page(view_, fmt::format("({}) && true", shown), title), Json(true));
    // The cross-fade of the pages.
    run_for(std::chrono::milliseconds(400));
  }

  Json in_page(std::string_view body) {
    // The helpers are declared inside each script, so a body can use entry(), rect() and the
    // others only when it runs through here; scripts passed straight to evaluate() must do without
    // them.
    return evaluate(view_, std::string(kGeometry) + std::string(body));
  }

  TempHome home_;
  std::vector<std::string> tools_;
  Json status_;
  TestApp test_;
  WebKitWebView* view_ = nullptr;
};

TEST_F(PageListsLayoutTest, NamesThatFitShowWholeAndTheRemoveControlCoversNone) {
  const std::vector<std::string> names = {"tool-00001", "tool-99999", "thunderbird", "pkcs11-tool",
                                          "firefox"};
  open(names);
  // The five names and the Any entry make six.
  go_to("PKCS#11", "document.querySelectorAll('.tool-menu__item').length === 6");

  // Used as the mapping function, whole gives one boolean for each entry, hence six times true.
  EXPECT_EQ(in_page("return Array.from(document.querySelectorAll('.tool-menu__item'), whole);"),
            Json(std::vector<bool>(6, true)));
  // The keyboard walks down the list; on each entry its remove control shows, beside the name.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  // Any stands above the tools, so the first Down lands on the first name and each further one on
  // the next.
  in_page("entry('Any').focus(); return null;");
  for (const auto& name : names) {
    press_key(view_, GDK_KEY_Down);
    // Leaves time for the remove control to appear fully, since its opacity must read exactly 1
    // and a value from the middle of a fade would fail.
    run_for(std::chrono::milliseconds(250));
    // The control is compared with the rectangle of the name's text and not of its element, which
    // may reach further than the letters do.
    const Json shown = in_page(fmt::format(R"js(
      const link = entry('{0}');
      const remove = document.querySelector('button[aria-label="Remove {0}"]');
      return {{
        focused: document.activeElement === link,
        visible: getComputedStyle(remove).opacity === '1',
        covers: meet(rect(remove), textRect(link.querySelector('.tool-menu__name'))),
        whole: whole(link),
      }};)js",
                                               name));
    EXPECT_EQ(unordered(shown),
              unordered({{"focused", true}, {"visible", true}, {"covers", false}, {"whole", true}}))
        << name;
    // One picture is enough, so only the first name takes it.
    if (name == "tool-00001") {
      EXPECT_TRUE(snapshot_if_asked(view_, "tool-menu-names-focus"));
    }
  }
}

TEST_F(PageListsLayoutTest, ALongNameKeepsItsEndsAndShowsWholeOnFocusOverNothingItCatches) {
  // The two names differ only in their last character, so a cut at the end would make them look
  // alike.
  open({"org.example.signing-agent-00042", "org.example.signing-agent-00043"});
  go_to("PKCS#11", "document.querySelectorAll('.tool-menu__item').length === 3");
  // Each is cut before its last characters, which stay in view and tell the two apart.
  for (const std::string end : {"00042", "00043"}) {
    // The tail must hold exactly the last five characters and lie within the entry from left to
    // right, while the head before it is the part that is cut.
    const Json cut = in_page(fmt::format(R"js(
      const link = entry('org.example.signing-agent-{0}');
      const tail = link.querySelector('.tool-menu__name-tail');
      const shown = rect(link);
      const kept = textRect(tail);
      return {{ cut: !whole(link), end: tail.textContent,
               endShown: kept.left >= shown.left && kept.right <= shown.right }};)js",
                                         end));
    EXPECT_EQ(unordered(cut), unordered({{"cut", true}, {"end", end}, {"endShown", true}}));
  }
  EXPECT_TRUE(snapshot_if_asked(view_, "tool-menu-long-names"));

  gtk_widget_grab_focus(GTK_WIDGET(view_));
  in_page("entry('Any').focus(); return null;");
  // From Any, one Down reaches the first tool, whose name ends in 00042.
  press_key(view_, GDK_KEY_Down);
  // While there is no peek, the optional chaining gives undefined, which is falsy, so the wait
  // goes on until the element exists and has text.
  ASSERT_EQ(evaluate(view_, until("document.querySelector('.tool-menu__peek')?.textContent")),
            Json("org.example.signing-agent-00042"));
  // With pointer events set to none, clicks pass through the peek to what lies under it. It has to
  // touch its own entry, yet end inside the window at the right and at the bottom.
  const Json peek = in_page(R"js(
    const peek = document.querySelector('.tool-menu__peek');
    return {
      catches: getComputedStyle(peek).pointerEvents !== 'none',
      onEntry: meet(rect(peek), rect(entry('org.example.signing-agent-00042'))),
      inWindow: rect(peek).right <= innerWidth && rect(peek).bottom <= innerHeight,
    };)js");
  EXPECT_EQ(unordered(peek), unordered({{"catches", false}, {"onEntry", true}, {"inWindow", true}}));
  EXPECT_TRUE(snapshot_if_asked(view_, "tool-menu-peek"));
  // Tab moves the focus off the entry, and the peek has to go with it.
  press_key(view_, GDK_KEY_Tab);
  EXPECT_EQ(evaluate(view_, until("document.querySelector('.tool-menu__peek') === null")),
            Json(true));
}

TEST_F(PageListsLayoutTest, TheAddFieldStaysInTheMenuAndOffTheHeading) {
  // One tool and the Any entry make the two items awaited below.
  open({"firefox"});
  go_to("PKCS#11", "document.querySelectorAll('.tool-menu__item').length === 2");
  in_page("document.querySelector('a[aria-label=\"Add tool\"]').click(); return null;");
  // The field takes the focus by itself after the click, so waiting for that also makes sure that
  // it exists before it is measured.
  ASSERT_EQ(evaluate(view_, until("document.activeElement?.name === 'new_tool_input'")), Json(true));
  // The field may touch neither side limit of the menu from outside, and is held against the
  // heading's text, because the heading's own box can be wider than its words.
  const Json field = in_page(R"js(
    const input = rect(document.querySelector('input[name="new_tool_input"]'));
    const menu = rect(document.querySelector('.tool-menu'));
    const heading = textRect(document.querySelector('.interface-configuration__interface-name'));
    return {
      inMenu: input.left >= menu.left && input.right <= menu.right,
      onHeading: meet(input, heading),
    };)js");
  EXPECT_EQ(unordered(field), unordered({{"inMenu", true}, {"onHeading", false}}));
  EXPECT_TRUE(snapshot_if_asked(view_, "tool-menu-add-field"));
}

TEST_F(PageListsLayoutTest, TenThousandToolsDrawAScreenfulAndTheKeyboardReachesTheLast) {
  std::vector<std::string> names;
  // Padding to five digits gives tool-00000 up to tool-09999, so the names also sort in the order
  // in which they were made.
  for (int i = 0; i < 10'000; ++i) names.push_back(fmt::format("tool-{:05}", i));
  open(names);
  // Waits for a first entry only; a count of all entries would never be reached, as just part of
  // the list is in the document.
  go_to("PKCS#11", "document.querySelector('.tool-menu__item') !== null");
  const Json drawn = in_page(R"js(
    const add = rect(document.querySelector('a[aria-label="Add tool"]'));
    return { rows: document.querySelectorAll('.tool-menu__row').length, addInWindow: add.bottom <= innerHeight };
  )js");
  // Guards the lookups by key below, which need an object and not a null from a failed script.
  ASSERT_TRUE(drawn.is_object()) << drawn;
  // Forty rows in a window 400 pixels high would be 10 pixels each, so the limit leaves room for
  // some rows drawn beyond the view and still rules out drawing the whole list.
  EXPECT_LT(drawn["rows"].get<int>(), 40) << drawn;
  // The Add tool control has to stay within the window and not be pushed below ten thousand rows.
  EXPECT_EQ(drawn["addInWindow"], Json(true));

  gtk_widget_grab_focus(GTK_WIDGET(view_));
  in_page("entry('Any').focus(); return null;");
  press_key(view_, GDK_KEY_End);
  // The last row may not be in the document when End is pressed, so the test waits until it has
  // been drawn and holds the focus.
  EXPECT_EQ(evaluate(view_, until("document.activeElement?.classList.contains('tool-menu__item')"
                                  " && document.activeElement.textContent === 'tool-09999'")),
            Json(true));
  // Focus alone does not select: Space picks the focused entry, and the class that marks the
  // selection shows that it did.
  press_key(view_, GDK_KEY_space);
  EXPECT_EQ(evaluate(view_, until("document.querySelector('.tool-menu__item--selected')"
                                  "?.textContent === 'tool-09999'")),
            Json(true));
  EXPECT_TRUE(snapshot_if_asked(view_, "tool-menu-10000-end"));
}

TEST_F(PageListsLayoutTest, TheStatusPageScrollsInOneBoxAtTheEdgeAndNamesAnEmptyToolName) {
  Json checks = Json::array();
  // Checks 0, 7, 14, 21 and 28 fail and carry a fix, so five of the thirty take more room than the
  // others.
  for (int i = 0; i < 30; ++i) {
    checks.push_back({{"name", fmt::format("check {}", i)},
                      {"status", i % 7 == 0 ? "failed" : "ok"},
                      {"detail", "a detail long enough to need more than one line in the window"},
                      {"fix", i % 7 == 0 ? "Install the program so that it is on PATH" : ""},
                      {"interfaces", Json::array()}});
  }
  Json seen = Json::array();
  // The empty name goes in first, so it is the first row of the list, which is where the script
  // below reads its text.
  seen.push_back({{"tool", ""}, {"seconds_ago", 3}, {"served", nullptr}});
  // These run from tool-00000 to tool-00062, the name the scrolling script later looks for as the
  // last row.
  for (int i = 0; i < 63; ++i) {
    seen.push_back({{"tool", fmt::format("tool-{:05}", i)}, {"seconds_ago", 90}, {"served", nullptr}});
  }
  open({}, {{"checks", checks}, {"seen_tools", {{"cryptoki", seen}}}});
  go_to("Status", "document.querySelector('[aria-label=\"Tools seen\"] li') !== null");

  // A box counts as scrolling only if its style allows it and its content is larger than it is.
  // The document itself is measured apart, through its full height. A missing close button counts
  // as covering nothing.
  const Json layout = in_page(R"js(
    // Every box that scrolls, either way, in the whole page.
    const scrolling = Array.from(document.querySelectorAll('*')).filter((e) => {
      const style = getComputedStyle(e);
      const scrolls = (overflow) => overflow === 'auto' || overflow === 'scroll';
      return (scrolls(style.overflowY) && e.scrollHeight > e.clientHeight) ||
        (scrolls(style.overflowX) && e.scrollWidth > e.clientWidth);
    }).map((e) => e.className);
    const first = document.querySelector('[aria-label="Tools seen"] li .status-page__name');
    const body = document.querySelector('.status-page__body').getBoundingClientRect();
    const header = Array.from(document.querySelectorAll('.status-page__header button'), (b) => b.getBoundingClientRect());
    const close = document.querySelector('.close-window-button')?.getBoundingClientRect();
    return { scrolling, page: document.scrollingElement.scrollHeight <= innerHeight,
             atEdge: body.right === innerWidth,
             closeCovers: !!close && header.some((b) => b.left < close.right && close.left < b.right &&
                                                        b.top < close.bottom && close.top < b.bottom),
             empty: first.textContent };
  )js");
  // The list must hold this one class name and no other, so a second scrolling box anywhere on the
  // page fails the comparison.
  EXPECT_EQ(unordered(layout),
            unordered({{"scrolling", {"status-page__body"}},
                       {"page", true},
                       {"atEdge", true},
                       {"closeCovers", false},
                       {"empty", "(empty name)"}}));
  EXPECT_TRUE(snapshot_if_asked(view_, "status-long"));

  // Scrolled to its end (rows measured on the way make the list longer, as a user scrolling on
  // finds), the list has drawn its last row in view, each row below the one before once the rows
  // drawn are measured (two frames alike).
  const Json end = evaluate(view_, R"js(
    const body = document.querySelector('.status-page__body');
    for (let i = 0; i < 100; i++) {
      body.scrollTop = body.scrollHeight;
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 20)));
      const rows = Array.from(document.querySelectorAll('[aria-label="Tools seen"] li'), (r) => ({
        text: r.textContent, box: r.getBoundingClientRect() }));
      const last = rows.at(-1);
      if (!last?.text.includes('tool-00062') || last.box.bottom > body.getBoundingClientRect().bottom) continue;
      const shape = JSON.stringify(rows.map((r) => [r.box.top, r.box.bottom]));
      if (shape !== window.lastShape) {
        window.lastShape = shape;
        continue;
      }
      return { stacked: rows.every((r, i) => i === 0 || r.box.top >= rows[i - 1].box.bottom - 0.5),
               lastInView: true };
    }
    return null;)js");
  // The first pass with the last row in view only stores the shape, so success takes at least two
  // passes. If the rows never settle in 100 passes the script gives null, which fails here. Half a
  // pixel of overlap is let through for fractional box edges.
  EXPECT_EQ(unordered(end), unordered({{"stacked", true}, {"lastInView", true}}));
  EXPECT_TRUE(snapshot_if_asked(view_, "status-long-end"));
}

}  // namespace
}  // namespace tarnwell::testing
