// The shell's memory and show times, each next to a baseline measured in the same run:
// - idle footprint (PSS of the whole process tree) of the real program started with a tray,
//   its window hidden, against the same program started without a tray, its page loaded;
// - the first "Show" until the page has rendered, against a bare WebKit view in a fresh
//   process loading a one-line page; later shows against a bare GTK window being shown.
// Run on a display and session bus of its own: bench/shell.sh.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process/process_manager.hpp"
#include "shell/support/fake_watcher.hpp"
#include "shell/support/gui.hpp"
#include "support/temp_home.hpp"

#include "shell/system_tray.hpp"
#include "support/figures.hpp"
#include "support/memory.hpp"

namespace {

using namespace tarnwell;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kIdleTargetMb = 60;
constexpr double kFirstShowTargetMs = 1000;
constexpr double kLaterShowTargetMs = 100;

using tarnwell::bench::median;
using tarnwell::bench::milliseconds_since;

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    if (ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

using Footprint = bench::Memory;

// The memory of `pid` and all its descendants.
Footprint tree_footprint(pid_t pid) {
  Footprint total = bench::memory_of(pid);
  for (pid_t child : children_of(pid)) {
    const Footprint sub = tree_footprint(child);
    total.pss_mb += sub.pss_mb;
    total.rss_mb += sub.rss_mb;
  }
  return total;
}

// Nothing when the program ended before it was measured (another process holding the
// controller API's port ends it with 101), which would otherwise read as an empty footprint.
std::optional<Footprint> idle_footprint(const char* binary, bool with_tray) {
  testing::TempHome home;
  std::unique_ptr<testing::FakeStatusNotifierWatcher> tray;
  if (with_tray) tray = std::make_unique<testing::FakeStatusNotifierWatcher>(true);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(binary, binary, nullptr);
    ::_exit(127);
  }
  std::this_thread::sleep_for(5s);  // start-up done and, without a tray, the page loaded
  if (::waitpid(pid, nullptr, WNOHANG) == pid) return std::nullopt;
  const Footprint footprint = tree_footprint(pid);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return footprint;
}

bool page_rendered(WebKitWebView* view) {
  const auto rendered =
      testing::evaluate(view,
                        "return document.readyState === 'complete' &&"
                        " document.getElementById('root').childElementCount > 0;");
  return rendered == json::Json(true);
}

// Bare WebKit in a fresh process: a window with a view loading a one-line page.
int baseline_first_show() {
  gtk_init_check(nullptr, nullptr);
  const auto start = Clock::now();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 550, 400);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<div id='root'><p>x</p></div>", "about:blank");
  testing::run_until([&] { return page_rendered(WEBKIT_WEB_VIEW(view)); });
  std::printf("%f\n", milliseconds_since(start));
  return 0;
}

double run_baseline_first_show(const char* self) {
  const std::string command = std::string(self) + " baseline-first-show";
  FILE* out = ::popen(command.c_str(), "r");
  double ms = -1;
  if (out && std::fscanf(out, "%lf", &ms) != 1) ms = -1;
  if (out) ::pclose(out);
  return ms;
}

int shows(const char* self) {
  testing::TempHome home;  // the application starts GTK itself, as the program does
  auto test = testing::build_app(testing::TrayHost::Present);
  auto show = [&] { shell::system_tray_event_handler(*test.app, shell::TrayEvent{"show"}); };
  auto hide = [&] { shell::system_tray_event_handler(*test.app, shell::TrayEvent{"hide"}); };
  GtkWidget* window = GTK_WIDGET(test.window().gtk_window());

  auto start = Clock::now();
  show();
  testing::run_until([&] { return test.view() && page_rendered(test.view()); });
  const double first = milliseconds_since(start);

  std::vector<double> later;
  for (int i = 0; i < 20; ++i) {
    hide();
    testing::run_for(50ms);
    start = Clock::now();
    show();
    testing::run_until([&] { return gtk_widget_get_mapped(window) && page_rendered(test.view()); });
    later.push_back(milliseconds_since(start));
  }

  GtkWidget* bare = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(bare), 550, 400);
  std::vector<double> bare_shows;
  for (int i = 0; i < 20; ++i) {
    gtk_widget_hide(bare);
    testing::run_for(50ms);
    start = Clock::now();
    gtk_widget_show_all(bare);
    testing::run_until([&] { return gtk_widget_get_mapped(bare); });
    bare_shows.push_back(milliseconds_since(start));
  }

  const double baseline = run_baseline_first_show(self);
  std::printf(
      "first show until the page has rendered: %.0f ms (target %.0f); bare WebKit view "
      "in a fresh process: %.0f ms; ratio %.2f\n",
      first, kFirstShowTargetMs, baseline, first / baseline);
  std::printf("later show (median of 20): %.1f ms (target %.0f); bare GTK window shown: %.1f ms\n",
              median(later), kLaterShowTargetMs, median(bare_shows));
  return first <= kFirstShowTargetMs && median(later) <= kLaterShowTargetMs ? 0 : 1;
}

int footprint(const char* binary) {
  const auto hidden_run = idle_footprint(binary, true);
  const auto loaded_run = idle_footprint(binary, false);
  if (!hidden_run || !loaded_run) {
    std::fprintf(stderr, "idle footprint: the program ended during start-up\n");
    return 1;
  }
  const Footprint hidden = *hidden_run, loaded = *loaded_run;
  std::printf(
      "idle footprint of the process tree with a tray, window never shown: %.1f MB PSS, "
      "%.1f MB RSS (target %.0f); with the page loaded: %.1f MB PSS, %.1f MB RSS; "
      "PSS ratio %.2f\n",
      hidden.pss_mb, hidden.rss_mb, kIdleTargetMb, loaded.pss_mb, loaded.rss_mb,
      hidden.pss_mb / loaded.pss_mb);
  return hidden.pss_mb <= kIdleTargetMb ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "baseline-first-show") return baseline_first_show();
  if (mode == "footprint" && argc > 2) return footprint(argv[2]);
  if (mode == "shows") return shows(argv[0]);
  std::fprintf(stderr, "usage: %s footprint TARNWELL | shows\n", argv[0]);
  return 2;
}
