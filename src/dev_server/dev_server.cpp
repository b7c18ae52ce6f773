#include "dev_server/dev_server.hpp"

#include <malloc.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include <boost/beast/http/field.hpp>
#include <boost/beast/http/verb.hpp>

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "base/percent.hpp"
#include "dev_server/invoke_endpoint.hpp"
#include "dev_server/request_guard.hpp"
#include "dev_server/static_files.hpp"

namespace tarnwell::dev_server {
namespace {

namespace http = boost::beast::http;

constexpr const char* kText = "text/plain; charset=utf-8";

// How often `serve` looks whether requests came; memory goes back to the system after the first
// such look that finds none.
constexpr auto kQuietInterval = std::chrono::seconds(1);

// Set by every request, cleared by `serve`'s look.
std::atomic<bool> requests_came = false;

api::Reply file_reply(const Options& options, std::string_view request_path) {
  const auto file = resolve(options.ui_directory, request_path);
  std::ifstream in;
  if (file.has_value()) in.open(*file, std::ios::binary);
  if (!file.has_value() || !in.is_open()) return api::text_reply(404, "Not found");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A rebuilt front end shows on the next reload.
  return api::Reply{200, content_type(*file), std::move(content), "no-cache"};
}

// The dev server's routes.
class DevSite final : public api::Site {
 public:
  DevSite(const Options& options, gateway::Gateway& gateway)
      : options_(options), gateway_(gateway) {}

  std::optional<api::Reply> answer(const api::Request& request, api::Deferral& deferral) override {
    requests_came.store(true, std::memory_order_relaxed);
    const std::string_view target(request.target().data(), request.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    if (request.method() == http::verb::get) {
      return file_reply(options_, text::percent_decode_lossy(path, false));
    }
    if (request.method() != http::verb::post || path != "/invoke") return api::empty_reply(404);
    const auto type = request[http::field::content_type];
    if (!is_json(std::string_view(type.data(), type.size()))) {
      return api::text_reply(415, "Unsupported Media Type: send application/json");
    }
    invoke(gateway_, request.body(), deferral.later());
    return std::nullopt;
  }

 private:
  const Options& options_;
  gateway::Gateway& gateway_;
};

}  // namespace

api::ServerRules rules() {
  return api::ServerRules{
      // A browser's header block, cookies of other local servers included; the page's calls are
      // a few hundred bytes, a stored certificate's path included.
      .limits = {.header_bytes = 32 * 1024,
                 .buffered_bytes = 40 * 1024,
                 .body_bytes = 1024 * 1024,
                 .request_bytes = 1024 * 1024 + 64 * 1024},
      .host = api::HostRule::OwnAddress,
      .foreign_host =
          api::text_reply(403, "Forbidden: not addressed to this server's own loopback address"),
  };
}

std::expected<std::unique_ptr<api::HttpServer>, std::error_code> start(const Options& options,
                                                                       gateway::Gateway& gateway,
                                                                       api::ServerLimits limits) {
  return api::start_http_server(
      [&options, &gateway] { return std::make_unique<DevSite>(options, gateway); }, rules(),
      options.port, limits);
}

std::expected<void, std::string> serve(const Options& options, gateway::Gateway& gateway) {
  const auto server = start(options, gateway);
  if (!server.has_value()) return std::unexpected(debug_form::debug(server.error()));
  logger::info(kLogTarget, "Serving the front end on http://127.0.0.1:{}/ from {}", options.port,
               options.ui_directory.string());
  std::printf("tarnwell-dev: serving http://127.0.0.1:%u/ (front end from %s)\n",
              static_cast<unsigned>(options.port), options.ui_directory.c_str());
  std::fflush(stdout);
  // What a burst of requests made the allocator take (bodies of up to 1 MiB on every worker
  // thread's arena) it keeps for reuse; an idle dev server should not hold it.
  bool came_since_trim = false;
  for (;;) {
    std::this_thread::sleep_for(kQuietInterval);
    if (requests_came.exchange(false, std::memory_order_relaxed)) {
      came_since_trim = true;
    } else if (came_since_trim) {
      ::malloc_trim(0);
      came_since_trim = false;
    }
  }
}

}  // namespace tarnwell::dev_server
