// Cold start and memory of the real program next to the baseline program in the same run:
// - start: fork until the first 200 reply (the program's GET /{host}/certificate_path on port
//   11115, the baseline's GET on a free loopback port), median of interleaved runs;
// - memory of the main process (RSS and PSS of smaps_rollup) started hidden, then after "Show"
//   (the program's tray menu item, activated over D-Bus as a tray host would do it).
// Both start in a fresh HOME with a fake tray host present. Run on a display and session bus
// of its own: bench/startup.sh.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gio/gio.h>

#include "shell/support/fake_watcher.hpp"
#include "support/figures.hpp"
#include "support/loopback_port.hpp"
#include "support/memory.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The loop in main runs from 0 to kRuns inclusive, so run 0 comes on top of these 11 counted runs.
constexpr int kRuns = 11;
// Runs 1 to 3 also read memory. They are fewer because each one adds two settling waits per
// program.
constexpr int kMemoryRuns = 3;
// The program gets no port argument from the bench, so this port has to be free before each of its
// starts.
constexpr std::uint16_t kApiPort = 11115;
// Home stores a certificate file named after this host with the dot turned into an underscore, so
// the two change together.
constexpr const char* kHost = "communicator.example";
// The results table spells this limit out as the text "<= 1.20 x"; change both together.
constexpr double kStartRatioTarget = 1.2;
// Applies to RSS and PSS separately. The table repeats it as the text "<= +15 MB".
constexpr double kMemoryMarginMb = 15;
constexpr auto kSettle = 3s;  // after start or show, before memory is read

using tarnwell::bench::median;
using tarnwell::bench::Memory;
using tarnwell::bench::memory_of;
using tarnwell::bench::milliseconds_since;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Tests by binding. SO_REUSEADDR keeps connections left in TIME_WAIT by an earlier run from making
// the port look taken, while a listening socket still makes the bind fail. The answer holds only
// for that moment: a port taken afterwards shows up as port_taken in start.
bool port_is_free(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address = loopback(port);
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return free;
}

// One GET with a connection of its own; the whole reply, or nothing when no one answered.
std::optional<std::string> get(std::uint16_t port, const std::string& path) {
  const int fd = tarnwell::testing::connect_to_port(port, 5s);
  if (fd < 0) return std::nullopt;
  // "Connection: close" matters because the read loop below ends when the server closes the
  // connection.
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  (void)!::write(fd, request.data(), request.size());
  std::string reply;
  char buffer[4096];
  // The baseline answers /show only after its page has loaded, so this read also serves as the
  // wait for that load.
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
  ::close(fd);
  return reply;
}

// RSS and PSS by mapped file (anonymous memory under its smaps name, "[anon]" when it has none).
using MemoryMap = std::map<std::string, Memory>;

// Adds up the Rss and Pss lines of smaps under the file name of the mapping they follow. A process
// that is gone leaves the map empty.
MemoryMap memory_by_mapping(pid_t pid) {
  MemoryMap mappings;
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  // Points at the entry that the following attribute lines belong to. Later insertions don't move
  // it, as std::map keeps its elements in place.
  Memory* current = nullptr;
  for (std::string line; std::getline(smaps, line);) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    // A header starts with an address range such as 7f10-7f20, while attribute lines start with a
    // word ending in a colon, such as "Rss:".
    if (first.find(':') == std::string::npos) {  // a mapping's header line
      std::string skip, name;
      // Skips permissions, offset, device and inode. The rest of the line is the name, read with
      // getline because it may contain spaces.
      for (int i = 0; i < 4; ++i) fields >> skip;
      std::getline(fields >> std::ws, name);
      // Only the last path component is the key, so the several segments of one library add up in
      // one row, as do files of the same name in different folders.
      current = &mappings[name.empty() ? "[anon]" : fs::path(name).filename().string()];
      continue;
    }
    double kb = 0;
    // The kernel reports kB: a line "Rss: 2048 kB" adds 2.0.
    if (current && first == "Rss:" && fields >> kb) current->rss_mb += kb / 1024;
    if (current && first == "Pss:" && fields >> kb) current->pss_mb += kb / 1024;
  }
  return mappings;
}

// The mappings whose RSS differs most between the two processes, largest first.
void print_largest_differences(const MemoryMap& app, const MemoryMap& base, std::size_t count) {
  // Joins both maps by name; a mapping present in only one process counts as zero in the other.
  std::map<std::string, std::pair<Memory, Memory>> both;
  for (const auto& [name, m] : app) both[name].first = m;
  for (const auto& [name, m] : base) both[name].second = m;
  std::vector<std::pair<std::string, std::pair<Memory, Memory>>> rows(both.begin(), both.end());
  // Sorts by absolute difference, so mappings that are larger in the baseline rank too. The
  // printed difference keeps its sign: plus means the program uses more.
  std::ranges::sort(rows, [](const auto& l, const auto& r) {
    return std::abs(l.second.first.rss_mb - l.second.second.rss_mb) >
           std::abs(r.second.first.rss_mb - r.second.second.rss_mb);
  });
  std::printf("%-34s %14s %14s %12s %12s\n", "mapping", "tarnwell RSS", "baseline RSS", "RSS diff",
              "PSS diff");
  for (std::size_t i = 0; i < std::min(count, rows.size()); ++i) {
    const auto& [name, pair] = rows[i];
    std::printf("%-34.34s %14.1f %14.1f %+12.1f %+12.1f\n", name.c_str(), pair.first.rss_mb,
                pair.second.rss_mb, pair.first.rss_mb - pair.second.rss_mb,
                pair.first.pss_mb - pair.second.pss_mb);
  }
}

// Gives an empty string when the file can't be opened.
std::string read_file(const fs::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A fresh HOME holding the stored certificate of kHost, removed with the object.
struct Home {
  fs::path path;
  Home() {
    // mkdtemp replaces the XXXXXX inside this buffer, so it needs a writable string that then
    // holds the real path.
    std::string pattern = (fs::temp_directory_path() / "tarnwell-start-XXXXXX").string();
    path = ::mkdtemp(pattern.data()) ? pattern : "";
    const fs::path certificates = path / ".tarnwell" / "certificates";
    fs::create_directories(certificates);
    // The content is a placeholder: the bench asks only for the certificate's path.
    std::ofstream(certificates / "communicator_example_certificate.pem") << "certificate\n";
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor. Stop the
  // process that uses this HOME before the object goes out of scope.
  ~Home() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

struct Started {
  // Set to -1 when the child ended early and has been waited for; its number may then be reused,
  // and stop ignores it.
  pid_t pid = -1;
  double ms = -1;  // until the first 200 reply; negative when the run failed
  // Tells a lost race for the port from a real failure: main retries the former.
  bool port_taken = false;
};

// Starts `argv` in `home` and polls `port` at `path` until a 200 reply that contains `expect`.
// A failed run's standard error is printed.
Started start(const std::vector<std::string>& argv, const Home& home, std::uint16_t port,
              const std::string& path, const std::string& expect) {
  Started run;
  // Taken before the fork, so the figure includes fork, exec and the round trip of the successful
  // request.
  const auto begin = Clock::now();
  run.pid = ::fork();
  if (run.pid == 0) {
    ::setenv("HOME", home.path.c_str(), 1);
    // Kept out of the tables; shown when the run fails.
    (void)!::freopen((home.path / "stderr.txt").c_str(), "w", stderr);
    // execv wants a null-terminated array of mutable pointers. It takes args[0] as a path and does
    // not search PATH.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  while (milliseconds_since(begin) < 20000) {
    int status = 0;
    // Without this check, a child that ended at once would be noticed only after the full 20
    // seconds.
    if (::waitpid(run.pid, &status, WNOHANG) == run.pid) {
      run.pid = -1;
      const std::string errors = read_file(home.path / "stderr.txt");
      // Relies on the exact wording of the program's bind error. If that message changes, a taken
      // port is reported as an early end and not retried.
      run.port_taken = errors.find("Couldn't bind controller server") != std::string::npos;
      if (!run.port_taken)
        std::fprintf(stderr, "%s ended early:\n%s", argv[0].c_str(), errors.c_str());
      return run;
    }
    const auto reply = get(port, path);
    // `expect` ties the reply to this run. For the program it is the fresh HOME's path, so a reply
    // from another instance on the same port doesn't count.
    if (reply && reply->starts_with("HTTP/1.1 200") && reply->find(expect) != std::string::npos) {
      run.ms = milliseconds_since(begin);
      return run;
    }
    // The polling pause limits how finely the start time is resolved.
    std::this_thread::sleep_for(1ms);
  }
  std::fprintf(stderr, "%s did not answer within 20 s\n", argv[0].c_str());
  return run;
}

// The guard is essential: kill with -1 would signal every process the user may signal, and 0 the
// bench's own group. Waiting afterwards reaps the child before the next start.
void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// Waits until nothing holds the controller API's port; false after a minute.
bool wait_for_api_port(int& disturbed) {
  if (port_is_free(kApiPort)) return true;
  // Counts one disturbance per wait, however many polls it takes.
  ++disturbed;
  // 600 polls of 100 ms make the minute.
  for (int i = 0; i < 600; ++i) {
    std::this_thread::sleep_for(100ms);
    if (port_is_free(kApiPort)) return true;
  }
  return false;
}

// Blocks for up to 5 seconds and returns null on any error, whose details are dropped. A floating
// `args` is consumed by the call; the caller must unref the result.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* args) {
  return g_dbus_connection_call_sync(bus, name, path, interface, method, args, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
}

// The bus name that process `pid` holds, or empty.
std::string bus_name_of(GDBusConnection* bus, pid_t pid) {
  // The bus can't be asked for a name by process, so this lists all names and asks for the owner's
  // process id one by one until one matches.
  GVariant* names = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                         "org.freedesktop.DBus", "ListNames", nullptr);
  if (names == nullptr) return "";
  std::string found;
  GVariantIter* iter;
  const char* name;
  g_variant_get(names, "(as)", &iter);
  // "&s" borrows the string from `names`, which therefore has to live until the loop is over;
  // `found` keeps a copy.
  while (found.empty() && g_variant_iter_next(iter, "&s", &name)) {
    // Unique connection names start with a colon. Well-known names are further names of the same
    // connections and would only repeat the query.
    if (name[0] != ':') continue;
    GVariant* owner =
        call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
             "GetConnectionUnixProcessID", g_variant_new("(s)", name));
    // Stays 0 when the connection vanished after the listing, and 0 matches no started process.
    guint32 owner_pid = 0;
    if (owner) {
      g_variant_get(owner, "(u)", &owner_pid);
      g_variant_unref(owner);
    }
    if (owner_pid == static_cast<guint32>(pid)) found = name;
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);
  return found;
}

// The id of the menu entry labelled `label` in a dbusmenu layout node (ia{sv}av), or -1.
int find_entry(GVariant* node, const char* label) {
  // Searches depth first, the node before its children. For a root 0 without a label and a child 3
  // labelled "Show", the root yields -1 and the child 3.
  gint32 id;
  GVariant* properties;
  GVariant* children;
  // The "@" forms hand out new references to the properties and children, released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &properties, &children);
  const char* text = nullptr;
  // `text` is borrowed from `properties`, so it is compared before that is released. A node
  // without a label, such as a separator, yields -1.
  int found =
      g_variant_lookup(properties, "label", "&s", &text) && std::string(text) == label ? id : -1;
  for (gsize i = 0; found < 0 && i < g_variant_n_children(children); ++i) {
    // Children are an array of variants, so each one has to be unboxed before it has the node's
    // layout.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    found = find_entry(child, label);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(properties);
  g_variant_unref(children);
  return found;
}

// Clicks "Show" in the tray menu of process `pid`, as the desktop's tray does.
bool click_show(pid_t pid) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  bool clicked = false;
  // Each step needs the answer of the one before: the bus name, the menu's object path, the
  // layout, then the entry's id. A failure at any step returns false.
  const std::string name = bus_name_of(bus, pid);
  GVariant* menu = name.empty() ? nullptr
                                : call(bus, name.c_str(), "/StatusNotifierItem",
                                       "org.freedesktop.DBus.Properties", "Get",
                                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"));
  if (menu != nullptr) {
    GVariant* boxed;
    g_variant_get(menu, "(v)", &boxed);
    // Copied because the string belongs to `boxed`, which is released next.
    const std::string menu_path = g_variant_get_string(boxed, nullptr);
    g_variant_unref(boxed);
    g_variant_unref(menu);
    const char* no_properties[] = {nullptr};
    // Parent 0 with depth -1 asks for the whole tree, and the empty name list for all properties,
    // labels included.
    GVariant* layout = call(bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu",
                            "GetLayout", g_variant_new("(ii^as)", 0, -1, no_properties));
    if (layout != nullptr) {
      // The reply is a revision number followed by the root node, hence index 1.
      GVariant* root = g_variant_get_child_value(layout, 1);
      const int id = find_entry(root, "Show");
      g_variant_unref(root);
      g_variant_unref(layout);
      GVariant* done =
          id < 0 ? nullptr
                 : call(bus, name.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
      // True means that the program answered the event, not that its window is already drawn; main
      // waits kSettle after it.
      clicked = done != nullptr;
      if (done) g_variant_unref(done);
    }
  }
  g_object_unref(bus);
  return clicked;
}

struct Figures {
  std::vector<double> start_ms;
  // `shown` can be shorter than `hidden`, as a run whose window could not be shown adds nothing to
  // it.
  std::vector<Memory> hidden, shown;
  MemoryMap hidden_maps, shown_maps;  // of the last memory run
};

struct Footprints {
  Memory hidden, shown;
};

// Takes the two medians independently, so they may come from different runs: (100, 60), (120, 50)
// and (110, 40) give 110 and 50.
Memory median_memory(const std::vector<Memory>& samples) {
  std::vector<double> rss, pss;
  for (const Memory& m : samples) {
    rss.push_back(m.rss_mb);
    pss.push_back(m.pss_mb);
  }
  return {median(rss), median(pss)};
}

}  // namespace

// Alternates program and baseline within each run, so that slow drift of the machine affects both
// alike. The exit code is 1 when samples are missing and 2 on wrong usage; a missed target is only
// printed.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARNWELL BASELINE\n", argv[0]);
    return 2;
  }
  const std::string program = argv[1], baseline = argv[2];
  // Has to exist before the first start and outlive the last one, since the program registers its
  // tray item with it.
  tarnwell::testing::FakeStatusNotifierWatcher tray(true);
  const std::string path = std::string("/") + kHost + "/certificate_path";

  Figures app, base;
  int disturbed = 0, failures = 0;
  // Run 0 warms the page cache and is not counted.
  for (int run = 0; run <= kRuns; ++run) {
    const bool measure_memory = run >= 1 && run <= kMemoryRuns;
    // Only a taken port leads to another attempt; other outcomes leave the loop. A run that yields
    // no sample is caught by the size checks after the loop.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!wait_for_api_port(disturbed)) break;
      Home home;
      // Read before the start, so that a later change of the count shows that this run's item has
      // registered.
      const int registered = tray.registered_items();
      Started s = start({program}, home, kApiPort, path, home.path.string());
      if (s.port_taken) {
        ++disturbed;
        continue;
      }
      if (s.ms < 0) break;
      if (run > 0) app.start_ms.push_back(s.ms);
      if (measure_memory) {
        std::this_thread::sleep_for(kSettle);
        app.hidden.push_back(memory_of(s.pid));
        app.hidden_maps = memory_by_mapping(s.pid);
        const auto begin = Clock::now();
        // The menu can be clicked only once the tray item exists. After 5 seconds the click is
        // tried anyway, and its result decides.
        while (tray.registered_items() == registered && milliseconds_since(begin) < 5000) {
          std::this_thread::sleep_for(10ms);
        }
        if (click_show(s.pid)) {
          std::this_thread::sleep_for(kSettle);
          app.shown.push_back(memory_of(s.pid));
          app.shown_maps = memory_by_mapping(s.pid);
        }
      }
      stop(s.pid);
      break;
    }
    {
      Home home;
      const std::uint16_t port = tarnwell::testing::free_port();
      Started s = start({baseline, std::to_string(port)}, home, port, "/", "ok");
      if (s.ms >= 0 && run > 0) base.start_ms.push_back(s.ms);
      if (s.ms >= 0 && measure_memory) {
        std::this_thread::sleep_for(kSettle);
        base.hidden.push_back(memory_of(s.pid));
        base.hidden_maps = memory_by_mapping(s.pid);
        // Returns after the page has loaded, so the settling time starts from there.
        if (get(port, "/show")) {
          std::this_thread::sleep_for(kSettle);
          base.shown.push_back(memory_of(s.pid));
          base.shown_maps = memory_by_mapping(s.pid);
        }
      }
      stop(s.pid);
    }
  }
  // Too few samples don't stop the report: what was measured is still printed, and the exit code
  // becomes 1.
  if (app.start_ms.size() < kRuns || base.start_ms.size() < kRuns) ++failures;
  if (app.shown.size() < kMemoryRuns || base.shown.size() < kMemoryRuns) ++failures;

  std::printf(
      "start-up: fork until the first 200 reply, median of %d interleaved runs (after one "
      "uncounted run each)\n"
      "tarnwell: fresh HOME with a stored certificate, tray host present (window hidden), GET "
      "/%s/certificate_path on port %u\n"
      "baseline: GTK, a hidden window holding a WebKit web view that has loaded nothing, a "
      "loopback socket answering 200 to a GET\n",
      kRuns, kHost, kApiPort);
  if (disturbed > 0) {
    std::printf("disturbed: port %u was taken by another process %d time(s); waited or retried\n",
                kApiPort, disturbed);
  }
  // A median needs at least one sample from each program.
  if (app.start_ms.empty() || base.start_ms.empty()) {
    std::fprintf(stderr, "start-up: a program did not answer\n");
    return 1;
  }
  const double a = median(app.start_ms), b = median(base.start_ms);
  std::printf("%-10s %12s %9s %9s %9s %16s\n", "program", "median (ms)", "min", "max", "ratio",
              "target");
  std::printf("%-10s %12.1f %9.1f %9.1f %9.2f %16s\n", "tarnwell", a,
              *std::ranges::min_element(app.start_ms), *std::ranges::max_element(app.start_ms),
              a / b, "<= 1.20 x");
  std::printf("%-10s %12.1f %9.1f %9.1f %9.2f\n", "baseline", b,
              *std::ranges::min_element(base.start_ms), *std::ranges::max_element(base.start_ms),
              1.0);
  // With a baseline of 200 ms, a start of up to 240 ms meets the target.
  std::printf("target: start <= %.1f x baseline: %s\n\n", kStartRatioTarget,
              a <= kStartRatioTarget * b ? "met" : "missed");

  // Checking `shown` is enough: a run stores its hidden sample before its shown one.
  if (app.shown.empty() || base.shown.empty()) {
    std::fprintf(stderr, "memory: a program could not be shown\n");
    return 1;
  }
  const Footprints af{median_memory(app.hidden), median_memory(app.shown)};
  const Footprints bf{median_memory(base.hidden), median_memory(base.shown)};
  std::printf(
      "memory of the main process (smaps_rollup), median of %d runs, read %lld s after start "
      "and %lld s after \"Show\"\n"
      "tarnwell shown through its tray menu's \"Show\" (dbusmenu click); baseline shown with a "
      "one-line page loaded\n",
      kMemoryRuns, static_cast<long long>(kSettle.count()),
      static_cast<long long>(kSettle.count()));
  std::printf("%-8s %-10s %9s %9s %14s %14s %12s %8s\n", "window", "program", "RSS (MB)",
              "PSS (MB)", "RSS - base", "PSS - base", "target", "");
  bool met = true;
  // Both RSS and PSS must stay within the margin: a baseline of 180 and 120 MB allows 195 and 135.
  // `met` stays false once either window state misses.
  auto row = [&](const char* state, const Memory& m, const Memory& base_m) {
    const bool ok =
        m.rss_mb <= base_m.rss_mb + kMemoryMarginMb && m.pss_mb <= base_m.pss_mb + kMemoryMarginMb;
    met = met && ok;
    std::printf("%-8s %-10s %9.1f %9.1f %+13.1f %+13.1f %12s %8s\n", state, "tarnwell", m.rss_mb,
                m.pss_mb, m.rss_mb - base_m.rss_mb, m.pss_mb - base_m.pss_mb, "<= +15 MB",
                ok ? "met" : "missed");
    std::printf("%-8s %-10s %9.1f %9.1f\n", state, "baseline", base_m.rss_mb, base_m.pss_mb);
  };
  row("hidden", af.hidden, bf.hidden);
  row("shown", af.shown, bf.shown);
  std::printf("target: memory <= baseline + %.0f MB: %s\n", kMemoryMarginMb,
              met ? "met" : "missed");
  std::printf("\nlargest differences by mapping, window shown (last run)\n");
  print_largest_differences(app.shown_maps, base.shown_maps, 10);
  return failures > 0 ? 1 : 0;
}
