#include "api/listener.hpp"

#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <utility>

namespace tarnwell::api {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// After a failed accept before trying again.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

std::error_code to_std(const boost::system::error_code& ec) {
  return std::error_code(ec.value(), std::system_category());
}

}  // namespace

std::expected<tcp::acceptor, std::error_code> open_loopback_listener(asio::io_context& io,
                                                                     std::uint16_t port) {
  const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (descriptor < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  boost::system::error_code ec;
  tcp::acceptor acceptor(io);
  if (acceptor.assign(tcp::v4(), descriptor, ec); ec) {
    ::close(descriptor);
    return std::unexpected(to_std(ec));
  }
  if (acceptor.set_option(tcp::acceptor::reuse_address(true), ec); ec) {
    return std::unexpected(to_std(ec));
  }
  if (acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec); ec) {
    return std::unexpected(to_std(ec));
  }
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec) {
    return std::unexpected(to_std(ec));
  }
  return acceptor;
}

AcceptLoop::AcceptLoop(tcp::acceptor& acceptor, std::function<void(int)> take)
    : acceptor_(acceptor), retry_(acceptor.get_executor()), take_(std::move(take)) {}

void AcceptLoop::start() {
  acceptor_.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) return retry_later();
    const int descriptor =
        ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor >= 0) {
      take_(descriptor);
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) {
      return retry_later();
    }
    start();
  });
}

void AcceptLoop::retry_later() {
  retry_.expires_after(kAcceptRetryDelay);
  retry_.async_wait([this](boost::system::error_code ec) {
    if (!ec) start();
  });
}

}  // namespace tarnwell::api
