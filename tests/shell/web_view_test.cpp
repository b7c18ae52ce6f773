/*
 * Starts the application with a recording back end and asks its page, through scripts, what it can
 * load, call, navigate to and show. A call travels from the page's invoke handler to the recorder
 * set up by the fixture, on to a worker thread, and back to the page as a resolved or rejected
 * promise. The fixture waits for the first load, so the scripts find a finished document. Where a
 * refused action would show its effect only later, a test first waits for a log line or lets time
 * pass, since an immediate look would prove nothing.
 */
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/support/gui.hpp"
#include "support/log_capture.hpp"

namespace tarnwell::testing {
namespace {

using json::Json;

// Object key order is the JavaScript engine's choice and means nothing to the page.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

// The application without a tray, so its page loads at start, with a back end that records
// each call and answers it from another thread: "echo" with its arguments, "drop" never,
// anything else with the gateway's unknown-command error. The page makes calls of its own.
class WebViewTest : public ::testing::Test {
 protected:
  // The assertions stop at the first failure, so no later step works on a null application or
  // view.
  void SetUp() override {
    test_ = build_app(TrayHost::Absent,
                      [this](std::string_view command, Json args, commands::Responder respond) {
                        // Recorded before the worker starts, so a test that has seen the answer
                        // also finds the call counted.
                        calls_.emplace_back(command);
                        // The worker may outlive this callback, so it owns a string copied from
                        // the view and takes over the arguments and the responder.
                        std::thread([command = std::string(command), args = std::move(args),
                                     respond = std::move(respond)] {
                          // For "drop" neither branch runs: the thread ends and its responder goes
                          // away without having been called.
                          if (command == "echo") {
                            respond(args);
                          } else if (command != "drop") {
                            respond(std::unexpected("command " + command + " not found"));
                          }
                        }).detach();
                      });
    ASSERT_NE(test_.app, nullptr);
    view_ = test_.view();
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(wait_for_load(view_));
  }

  // The page's call of the invoke handler: the resolved value, or {"rejected": message}.
  Json invoke(std::string_view message) {
    // The message is JavaScript source, not JSON, so a test can pass unquoted keys or even
    // undefined.
    return evaluate(view_, post_to_handler("invoke", message));
  }

  // Declared before test_, so it is constructed before the application and destroyed after it.
  LogCapture log_;
  TestApp test_;
  // Taken from test_ in SetUp; the fixture does not release it.
  WebKitWebView* view_ = nullptr;
  long calls(std::string_view command) const {
    return std::count(calls_.begin(), calls_.end(), command);
  }

  // In order of arrival and including the page's own calls, so tests count by name and do not rely
  // on the size.
  std::vector<std::string> calls_;
};

bool is_app_page(WebKitWebView* view) {
  return g_str_has_prefix(webkit_web_view_get_uri(view), "tarnwell://app/");
}

// The address alone would not tell an empty document from the front end, hence the look for the
// root element.
TEST_F(WebViewTest, OpensTheFrontEnd) {
  EXPECT_TRUE(is_app_page(view_)) << webkit_web_view_get_uri(view_);
  EXPECT_EQ(evaluate(view_, "return document.getElementById('root') !== null;"), Json(true));
}

// Only a dot in the last segment of the path counts as an extension: /a.b/route still gets the
// index, as do a trailing slash and a query.
TEST_F(WebViewTest, ServesTheIndexForEveryPathWithoutExtension) {
  for (const char* path : {"/", "/cryptoki", "/webauthn/", "/pcsc?tool=x", "/a.b/route"}) {
    auto response = evaluate(view_, std::string("const r = await fetch('") + path +
                                        "'); return [r.status, r.headers.get('Content-Type'),"
                                        " (await r.text()).includes('id=\"root\"')];");
    EXPECT_EQ(response, Json::parse(R"([200, "text/html", true])")) << path;
  }
}

// The route is loaded from its own address, so the index must come back for it and the front end
// must leave the path as it was.
TEST_F(WebViewTest, ARouteSurvivesAReload) {
  ASSERT_TRUE(load(view_, "tarnwell://app/cryptoki"));
  EXPECT_EQ(
      evaluate(view_, "return [location.pathname, document.getElementById('root') !== null];"),
      Json::parse(R"(["/cryptoki", true])"));
}

TEST_F(WebViewTest, ServesThePagesOwnFilesWithTheirTypes) {
  // The src and href properties give resolved addresses, and the text after the last dot is the
  // extension: a script ending in main.js yields "js".
  auto types = evaluate(view_, R"(
    const urls = [...document.querySelectorAll('script[src], link[rel=stylesheet]')]
        .map(e => e.src || e.href);
    const out = [];
    for (const url of urls) {
      const r = await fetch(url);
      out.push([url.split('.').pop(), r.status, r.headers.get('Content-Type')]);
    }
    return out;)");
  ASSERT_TRUE(types.is_array()) << types;
  // With an empty list the loop below would pass without checking a single file.
  ASSERT_FALSE(types.empty());
  for (const auto& file : types) {
    EXPECT_EQ(file[1], 200) << file;
    EXPECT_EQ(file[2], file[0] == "css" ? "text/css" : "text/javascript") << file;
  }
}

// The counterpart of the index fallback: a path with an extension must not get the index, or a
// missing script would arrive as HTML with status 200.
TEST_F(WebViewTest, AnswersAMissingFileWith404) {
  for (const char* path : {"/assets/missing.js", "/missing.css", "/icons/icon.png"}) {
    EXPECT_EQ(evaluate(view_, std::string("return (await fetch('") + path + "')).status;"),
              Json(404))
        << path;
  }
}

// Looks for one directive within the header, so the rest of the policy can change without breaking
// this test.
TEST_F(WebViewTest, SendsItsContentSecurityPolicy) {
  EXPECT_EQ(evaluate(view_,
                     "return (await fetch('/')).headers.get('Content-Security-Policy')"
                     ".includes(\"default-src 'self'\");"),
            Json(true));
}

// Covers both ways an answer can go, a value and an error, with a nested array and a null to show
// that the arguments keep their structure. The counts of one show that no call was delivered
// twice.
TEST_F(WebViewTest, CarriesACallToTheBackEndAndItsAnswerBack) {
  EXPECT_EQ(
      unordered(invoke(R"({cmd: 'echo', args: {communicatorHostname: 'a.b', n: [1, null]}})")),
      nlohmann::json::parse(R"({"communicatorHostname": "a.b", "n": [1, null]})"));
  EXPECT_EQ(invoke("{cmd: 'Get_groups', args: {}}"),
            Json::parse(R"({"rejected": "command Get_groups not found"})"));
  EXPECT_EQ(calls("echo"), 1);
  EXPECT_EQ(calls("Get_groups"), 1);
}

TEST_F(WebViewTest, AnswersOverlappingCallsEachWithItsOwnReply) {
  auto both = evaluate(view_, R"(
    const h = window.webkit.messageHandlers.invoke;
    const texts = await Promise.all([1, 2, 3].map(n => h.postMessage({cmd: 'echo', args: {n}})));
    return texts.map((text) => JSON.parse(text));)");
  EXPECT_EQ(both, Json::parse(R"([{"n": 1}, {"n": 2}, {"n": 3}])"));
}

// The echo returns what the back end received, so this shows that an omitted args arrives there as
// {} and not as null.
TEST_F(WebViewTest, TakesAbsentArgumentsAsAnEmptyObject) {
  EXPECT_EQ(invoke("{cmd: 'echo'}"), Json::object());
}

// The cases cover a message that is no object, a missing or non-string cmd, and args that are no
// object. Three of them name echo, which gives the count of zero at the end its meaning.
TEST_F(WebViewTest, RejectsAMalformedMessageWithoutCallingTheBackEnd) {
  for (const char* message :
       {"42", "'echo'", "{args: {}}", "{cmd: 7, args: {}}", "{cmd: 'echo', args: [1]}",
        "{cmd: 'echo', args: 'x'}", "undefined"}) {
    const Json answer = invoke(message);
    // Ends the test when the key is missing, because the next check reads it.
    ASSERT_TRUE(answer.contains("rejected")) << message << " answered " << answer;
    EXPECT_TRUE(answer["rejected"].get<std::string>().starts_with("Malformed invoke message: "))
        << message << " answered " << answer;
  }
  EXPECT_EQ(calls("echo"), 0);
}

TEST_F(WebViewTest, RejectsACallWhoseAnswerWasDropped) {
  EXPECT_EQ(invoke("{cmd: 'drop', args: {}}"),
            Json::parse(R"({"rejected": "The call ended without an answer"})"));
}

TEST_F(WebViewTest, RefusesToLeaveTheApp) {
  // The assignment returns before the navigation is decided, so the log line is awaited first;
  // checking the address at once could pass too early.
  evaluate(view_, "location.href = 'https://example.com/';");
  EXPECT_TRUE(run_until([&] {
    return log_.contains("Refused navigation to https://example.com/");
  })) << log_.text();
  EXPECT_TRUE(is_app_page(view_)) << webkit_web_view_get_uri(view_);
  // WebKit itself already stops a page from opening local files or data documents.
  for (const char* target : {"file:///etc/passwd", "data:text/html,x"}) {
    evaluate(view_, std::string("location.href = '") + target + "';");
    // No log line is expected for these targets, so a fixed wait gives a navigation time to show
    // itself.
    run_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(is_app_page(view_)) << target << " " << webkit_web_view_get_uri(view_);
  }
}

TEST_F(WebViewTest, KeepsThePageAtItsSize) {
  webkit_web_view_set_zoom_level(view_, 2.0);
  // Read back right after the request for 2.0, so the level must already have been put back to 1.0
  // by then.
  EXPECT_EQ(webkit_web_view_get_zoom_level(view_), 1.0);
}

// Back and forward, from the engine's keys, buttons or gestures, move no page: the route
// follows the page's own menu.
TEST_F(WebViewTest, GoesNeitherBackNorForward) {
  // Two loads and a pushed state leave real entries to go back to: if going back worked, the path
  // would become /pcsc.
  ASSERT_TRUE(load(view_, "tarnwell://app/cryptoki"));
  ASSERT_TRUE(load(view_, "tarnwell://app/pcsc"));
  (void)evaluate(view_, "history.pushState(null, '', '/webauthn'); return null;");
  webkit_web_view_go_back(view_);
  run_for(std::chrono::milliseconds(500));
  EXPECT_EQ(evaluate(view_, "return location.pathname;"), Json("/webauthn"));
  webkit_web_view_go_back(view_);
  run_for(std::chrono::milliseconds(500));
  EXPECT_EQ(evaluate(view_, "return location.pathname;"), Json("/webauthn"));
}

// The browser's shortcuts never reach the page (nor the engine); other keys do.
TEST_F(WebViewTest, KeepsTheBrowsersShortcutsFromThePage) {
  (void)evaluate(view_,
                 "window.keys = [];"
                 "document.addEventListener('keydown', (e) => window.keys.push(e.key));"
                 "return null;");
  // Key presses go to the focused widget, so the view needs the focus before the first one.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  press_key(view_, GDK_KEY_Left, GDK_MOD1_MASK);
  press_key(view_, GDK_KEY_plus, GDK_CONTROL_MASK);
  press_key(view_, GDK_KEY_F5, static_cast<GdkModifierType>(0));
  // Pressed last as a marker: once it has arrived, the three shortcuts before it have had their
  // turn.
  press_key(view_, GDK_KEY_x, static_cast<GdkModifierType>(0));
  ASSERT_TRUE(run_until([&] { return evaluate(view_, "return window.keys.length;") != Json(0); },
                        std::chrono::seconds(5)));
  // The wait above ends at the first recorded key, whichever it is, so this leaves time for
  // further ones.
  run_for(std::chrono::milliseconds(200));
  // Also shows that F5 did not reload the page, since a reload would have discarded window.keys.
  EXPECT_EQ(evaluate(view_, "return window.keys;"), Json::array({"x"}));
  EXPECT_EQ(webkit_web_view_get_zoom_level(view_), 1.0);
}

// A right click as the desktop delivers it to the view.
void right_click(WebKitWebView* view) {
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    // Freeing the event releases its window, so the event needs a reference of its own.
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = 200;
    event->button.y = 200;
    event->button.x_root = 200;
    event->button.y_root = 200;
    event->button.button = 3;
    // An event made by hand names no device until one is set, and handlers may ask for it.
    gdk_event_set_device(event, pointer);
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
  }
}

// Even where the page lets a right click through, the engine builds no menu of its own (Back,
// Forward, Stop, Reload): a handler connected after the view's own is never asked for one.
TEST_F(WebViewTest, ShowsNoContextMenuOfTheEngine) {
  int engine_menus = 0;
  // Handlers run in the order of connection and one that returns TRUE ends the emission, so this
  // one counts only menus that the view's earlier handlers let through.
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer count) -> gboolean {
                     ++*static_cast<int*>(count);
                     return TRUE;
                   }),
                   &engine_menus);
  // Ahead of the page's own listener, which refuses the menu already.
  (void)evaluate(view_,
                 "window.rightClicks = 0;"
                 "window.addEventListener('contextmenu', (e) => {"
                 "  window.rightClicks++; e.stopImmediatePropagation(); }, true);"
                 "return null;");
  right_click(view_);
  // Proves that the click reached the page; without this, a count of zero menus could simply mean
  // that no click arrived.
  ASSERT_TRUE(run_until([&] { return evaluate(view_, "return window.rightClicks;") == Json(1); },
                        std::chrono::seconds(5)));
  // The engine would ask for its menu only after the page has handled the event, so the count
  // needs this delay.
  run_for(std::chrono::milliseconds(300));
  EXPECT_EQ(engine_menus, 0);
}

// window.open returns null when no new view was created for it.
TEST_F(WebViewTest, OpensNoOtherWindow) {
  EXPECT_EQ(evaluate(view_, "return window.open('tarnwell://app/cryptoki') === null;"), Json(true));
}

}  // namespace
}  // namespace tarnwell::testing
