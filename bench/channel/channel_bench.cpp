// The round trip of one command through the WebKit channel, page to back end and back, timed in
// the page with performance.now(): the program's window (real front end, invoke channel,
// gateway, command) against a bare WebKit view whose "invoke" handler with reply answers at once
// on the main thread. Rounds of the two alternate so that a busy machine slows both alike.
// Run on a display and session bus of its own: bench/channel.sh.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/key_value_controller_repo.hpp"
#include "gateway/gateway.hpp"
#include "process/process_manager.hpp"
#include "shell/support/gui.hpp"
#include "shell/system_tray.hpp"
#include "support/figures.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace tarnwell;

constexpr int kRounds = 10;
constexpr int kBatchesPerRound = 10;
constexpr double kTargetMedianMs = 1;

// The page's loop: `batches` x kBatch awaited posts. performance.now() moves in whole
// milliseconds in WebKit, so each sample is the mean of one batch (a step of 1/kBatch ms);
// single calls are timed too, for their p99 in whole-ms steps. Answers {batches, calls, last}.
constexpr int kBatch = 50;

std::string loop_script(int batches) {
  return "const handler = window.webkit.messageHandlers.invoke;"
         "const batches = [], calls = [];"
         "let last;"
         "for (let b = 0; b < " +
         std::to_string(batches) +
         "; ++b) {"
         "  const begin = performance.now();"
         "  for (let i = 0; i < " +
         std::to_string(kBatch) +
         "; ++i) {"
         "    const start = performance.now();"
         "    last = await handler.postMessage({cmd: 'is_interface_process_running',"
         "                                     args: {creatableInterface: 'pcsc'}});"
         "    last = JSON.parse(last);"
         "    calls.push(performance.now() - start);"
         "  }"
         "  batches.push((performance.now() - begin) / " +
         std::to_string(kBatch) +
         ");"
         "}"
         "return {batches, calls, last};";
}

struct Samples {
  std::vector<double> batch_means, calls;
};

// Runs one round in `view`; appends its samples, false when the loop failed or a reply was not
// `expected`.
bool run_round(WebKitWebView* view, int batches, const json::Json& expected, Samples& samples) {
  const json::Json result = testing::evaluate_blocking(view, loop_script(batches));
  if (!result.is_object() || !result.contains("batches") || result["last"] != expected) {
    std::fprintf(stderr, "channel: the loop failed: %s\n", json::dump(result).c_str());
    return false;
  }
  for (const auto& sample : result["batches"]) samples.batch_means.push_back(sample.get<double>());
  for (const auto& sample : result["calls"]) samples.calls.push_back(sample.get<double>());
  return true;
}

gboolean answer_at_once(WebKitUserContentManager*, JSCValue* message,
                        WebKitScriptMessageReply* reply, gpointer) {
  // As the program's channel answers: the reply's JSON text.
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "false");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

// A bare view on the default context with only the trivial handler, a one-line page loaded.
WebKitWebView* bare_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "invoke",
                                                                         nullptr);
  g_signal_connect(content, "script-message-with-reply-received::invoke",
                   G_CALLBACK(answer_at_once), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 550, 400);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<div id='root'><p>x</p></div>",
                            "http://localhost/");
  return testing::wait_for_load(WEBKIT_WEB_VIEW(view)) ? WEBKIT_WEB_VIEW(view) : nullptr;
}

struct Figures {
  double median, p99, single_p99;
};

Figures figures(const Samples& samples) {
  const bench::Figures means = bench::figures(samples.batch_means);
  return {means.median, means.p99, bench::figures(samples.calls).p99};
}

// The smallest step performance.now() shows in `view`, in ms.
double timer_step(WebKitWebView* view) {
  const json::Json step =
      testing::evaluate(view,
                        "let best = Infinity, last = performance.now();"
                        "for (let i = 0; i < 200000; ++i) {"
                        "  const now = performance.now();"
                        "  if (now > last) { best = Math.min(best, now - last); last = now; }"
                        "}"
                        "return best;");
  return step.is_number() ? step.get<double>() : -1;
}

}  // namespace

int main() {
  testing::TempHome home;
  // The page asks for its configuration as it loads, so the back end has a real store.
  auto store = config::open_store(home.path() / "store");
  if (!store) {
    std::fprintf(stderr, "channel: cannot open the store: %s\n", store.error().c_str());
    return 1;
  }
  commands::State state;
  state.controller_repo = std::make_shared<config::KeyValueControllerRepo>(*store);
  state.process_manager = std::make_shared<process::ProcessManager>();
  auto gateway = std::make_shared<gateway::Gateway>(state);
  auto test = testing::build_app(
      testing::TrayHost::Present,
      [gateway](std::string_view command, json::Json args, commands::Responder respond) {
        gateway->invoke(command, std::move(args), std::move(respond));
      },
      state);
  if (!test.app) {
    std::fprintf(stderr, "channel: the application did not build\n");
    return 1;
  }
  shell::system_tray_event_handler(*test.app, shell::TrayEvent{"show"});
  const bool rendered = testing::run_until([&] {
    return test.view() &&
           testing::evaluate(test.view(),
                             "return document.getElementById('root')?.childElementCount > 0;") ==
               json::Json(true);
  });
  WebKitWebView* bare = bare_view();
  if (!rendered || bare == nullptr) {
    std::fprintf(stderr, "channel: a page did not load\n");
    return 1;
  }

  Samples app, base;
  // One uncounted round each first: JIT and caches warm.
  bool ok = run_round(test.view(), kBatchesPerRound, false, app) &&
            run_round(bare, kBatchesPerRound, false, base);
  app = {};
  base = {};
  for (int round = 0; ok && round < kRounds; ++round) {
    ok = run_round(test.view(), kBatchesPerRound, false, app) &&
         run_round(bare, kBatchesPerRound, false, base);
  }
  if (!ok) return 1;

  const Figures a = figures(app), b = figures(base);
  std::printf(
      "channel: round trip of is_interface_process_running {creatableInterface: 'pcsc'} from "
      "the page and back, %d awaited calls each in %d alternating rounds\n"
      "each sample is the mean of %d consecutive calls (performance.now() steps: %.3f ms in "
      "tarnwell's page, %.3f ms in the baseline's); single-call p99 in those steps\n"
      "tarnwell: the program's window with the real front end, invoke channel and gateway\n"
      "baseline: a bare WebKit view whose handler with reply answers at once on the main "
      "thread\n",
      kRounds * kBatchesPerRound * kBatch, kRounds, kBatch, timer_step(test.view()),
      timer_step(bare));
  std::printf("%-10s %12s %10s %17s %14s %16s\n", "case", "median (ms)", "p99 (ms)",
              "single p99 (ms)", "median ratio", "target");
  std::printf("%-10s %12.3f %10.3f %17.0f %14.2f %16s\n", "tarnwell", a.median, a.p99, a.single_p99,
              a.median / b.median, "median <= 1 ms");
  std::printf("%-10s %12.3f %10.3f %17.0f %14.2f\n", "baseline", b.median, b.p99, b.single_p99,
              1.0);
  std::printf("target: median <= %.0f ms: %s\n", kTargetMedianMs,
              a.median <= kTargetMedianMs ? "met" : "missed");
  return 0;
}
