#include "dev_server/dev_server.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <httplib.h>

#include "base/debug_form.hpp"
#include "base/logger.hpp"
#include "dev_server/guarded_front.hpp"
#include "dev_server/invoke_endpoint.hpp"
#include "dev_server/request_guard.hpp"
#include "dev_server/static_files.hpp"

namespace tarnwell::dev_server {
namespace {

constexpr const char* kText = "text/plain; charset=utf-8";

// The page's calls are a few hundred bytes. Without a limit the library reads any body whole
// into memory before a handler (or the Host check) sees the request.
constexpr std::size_t kMaxBody = 1 << 20;

// The library serves each connection on a thread of its pool until it ends; the front keeps no
// more connections open than there are threads, so that a new one never waits for a thread.
constexpr std::size_t kConnectionThreads = 128;

// A folder for the library's socket that only this user may enter: $XDG_RUNTIME_DIR, made so by
// the session, else /tmp/tarnwell-dev-UID, which must then be this user's alone.
std::expected<std::filesystem::path, std::error_code> private_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
    return std::filesystem::path(runtime);
  }
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tarnwell-dev-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
    return std::unexpected(std::make_error_code(std::errc::permission_denied));
  }
  return folder;
}

// The library, with its listening queue longer than the 5 it asks for: under a burst of
// connections the front then seldom finds it full and has to try again.
class HttpServer : public httplib::Server {
 public:
  void lengthen_queue() { ::listen(svr_sock_, SOMAXCONN); }
};

void serve_file(const Options& options, const httplib::Request& request,
                httplib::Response& response) {
  const auto file = resolve(options.ui_directory, request.path);
  std::ifstream in;
  if (file.has_value()) in.open(*file, std::ios::binary);
  if (!file.has_value() || !in.is_open()) {
    response.status = 404;
    response.set_content("Not found", kText);
    return;
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A rebuilt front end shows on the next reload.
  response.set_header("Cache-Control", "no-cache");
  response.set_content(std::move(content), std::string(content_type(*file)));
}

}  // namespace

std::expected<void, std::string> serve(const Options& options, gateway::Gateway& gateway) {
  HttpServer server;
  // One request per connection: a refused request's unread body can then never be taken for a
  // request of its own (carrying a Host and content type that would pass).
  server.set_keep_alive_max_count(1);
  server.set_payload_max_length(kMaxBody);
  server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  server.set_pre_routing_handler([&options](const httplib::Request& request,
                                            httplib::Response& response) {
    if (is_own_host(request.get_header_value("Host"), options.port)) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    response.status = 403;
    response.set_content("Forbidden: not addressed to this server's own loopback address", kText);
    return httplib::Server::HandlerResponse::Handled;
  });
  server.Post("/invoke", [&gateway](const httplib::Request& request, httplib::Response& response) {
    if (!is_json(request.get_header_value("Content-Type"))) {
      response.status = 415;
      response.set_content("Unsupported Media Type: send application/json", kText);
      return;
    }
    auto reply = invoke(gateway, request.body);
    response.status = reply.status;
    response.set_content(std::move(reply.body), reply.content_type);
  });
  server.Get(".*", [&options](const httplib::Request& request, httplib::Response& response) {
    serve_file(options, request, response);
  });

  // The port first: the library's socket is named after it, so only one server uses the name.
  const auto folder = private_folder();
  if (!folder.has_value()) return std::unexpected(debug_form::debug(folder.error()));
  const std::filesystem::path socket = *folder / fmt::format("tarnwell-dev-{}.sock", options.port);
  const auto front =
      start_guarded_front(options.port, socket, {.max_connections = kConnectionThreads});
  if (!front.has_value()) return std::unexpected(debug_form::debug(front.error()));
  ::unlink(socket.c_str());  // left by a server that was killed
  server.set_address_family(AF_UNIX);
  errno = 0;
  // Any port but 0, which the library would look up as an IP socket's; a Unix socket has none.
  if (!server.bind_to_port(socket.string(), 1)) {
    const int error = errno != 0 ? errno : EIO;
    return std::unexpected(debug_form::debug(std::error_code(error, std::system_category())));
  }
  server.lengthen_queue();
  logger::info(kLogTarget, "Serving the front end on http://127.0.0.1:{}/ from {}", options.port,
               options.ui_directory.string());
  std::printf("tarnwell-dev: serving http://127.0.0.1:%u/ (front end from %s)\n",
              static_cast<unsigned>(options.port), options.ui_directory.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  return {};
}

}  // namespace tarnwell::dev_server
