/*
 * Puts the controller API's routes on the generic HTTP server. The start function passes a
 * factory, and each site made by it answers from its own `State`, so a request takes no lock here.
 * The copy is shallow: all sites still share one repository and one record of seen tools.
 */
#include "api/server.hpp"

#include <mutex>
#include <utility>

#include "api/answer.hpp"

namespace tarnwell::api {
namespace {

namespace http = boost::beast::http;

// The controller API's routes, on a worker's copy of the state.
class ControllerSite final : public Site {
 public:
  explicit ControllerSite(State state) : state_(std::move(state)) {}

  std::optional<Reply> answer(const Request& request, Deferral&) override {
    if (request.method() != http::verb::get) return empty_reply(404);
    return answer_get(state_, std::string_view(request.target().data(), request.target().size()));
  }

 private:
  State state_;
};

}  // namespace

std::expected<std::unique_ptr<HttpServer>, std::error_code> start_controller_server(
    std::shared_ptr<SharedState> state, std::uint16_t port, ServerLimits limits) {
  // These request limits stay at their defaults; the caller's `limits` is a separate setting,
  // passed on unchanged below.
  ServerRules rules{.limits = {},
                    .host = HostRule::AnyLoopbackName,
                    .foreign_host = text_reply(400, "Host must be localhost, 127.0.0.1 or [::1]")};
  auto make_site = [state = std::move(state)]() -> std::unique_ptr<Site> {
    const std::lock_guard guard(state->lock);
    return std::make_unique<ControllerSite>(state->state);
  };
  return start_http_server(std::move(make_site), std::move(rules), port, limits);
}

}  // namespace tarnwell::api
