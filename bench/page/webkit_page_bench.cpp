// The PKCS#11 page's render and click times in the app's own web engine (the program's window,
// front end and invoke channel) with COUNT tools: prints one JSON line {count, render_ms,
// click_ms, entries, calls, visits}. The back end is a stand-in answering as for a fresh store
// but with COUNT PKCS#11 tools, so only the page's own cost is measured.
// Run on a display and session bus of its own, by bench/page.sh, which compares the counts.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "shell/support/gui.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace tarnwell;
using json::Json;

// As bench/page/fake_backend.mjs answers the Chromium run.
Json answer(int count, std::string_view command, const Json& args) {
  if (command == "get_configured_tools") {
    Json tools = Json::array();
    if (args.value("cryptographicInterface", "") != "cryptoki") return tools;
    for (int i = 0; i < count; ++i) tools.push_back(fmt::format("tool-{:05}", i));
    return tools;
  }
  if (command == "get_setup_status") return {{"checks", Json::array()}, {"seen_tools", Json::object()}};
  if (command == "get_seen_tools") return {{"seen_tools", Json::object()}};
  if (command == "is_certificate_present" || command == "is_interface_process_running") {
    return false;
  }
  if (command == "get_groups") return Json::array();
  return nullptr;
}

std::string read_file(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s COUNT MEASURE_JS\n", argv[0]);
    return 2;
  }
  const int count = std::atoi(argv[1]);
  const std::string measure = read_file(argv[2]);
  if (measure.empty()) {
    std::fprintf(stderr, "page bench: cannot read %s\n", argv[2]);
    return 2;
  }
  testing::TempHome home;
  std::map<std::string, int, std::less<>> calls;
  // Answered on the main thread at once, as a fast back end would.
  auto test = testing::build_app(
      testing::TrayHost::Absent,
      [&](std::string_view command, Json args, commands::Responder respond) {
        ++calls[std::string(command)];
        respond(answer(count, command, args));
      });
  if (!test.app || test.view() == nullptr || !testing::wait_for_load(test.view())) {
    std::fprintf(stderr, "page bench: the window's page did not load\n");
    return 1;
  }
  const int visits = 5;
  const Json result = testing::evaluate_blocking(
      test.view(), measure + fmt::format("\nreturn await measureToolPage({}, 9);", visits),
      std::chrono::minutes(30));
  if (!result.is_object() || !result.contains("render_ms")) {
    std::fprintf(stderr, "page bench: the measure failed: %s\n", json::dump(result).c_str());
    return 1;
  }
  Json line = result;
  line["count"] = count;
  line["visits"] = visits;
  line["calls"] = Json::object();
  for (const auto& [command, n] : calls) line["calls"][command] = n;
  std::printf("%s\n", json::dump(line).c_str());
  return 0;
}
