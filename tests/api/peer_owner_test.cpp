/*
 * Checks that the user behind a loopback TCP connection is found from the connection's two
 * addresses. The fixture listens on a port the system picks; a test connects a client, takes both
 * addresses from the accepted end and hands them to the lookups. is_own_users_peer() is checked on
 * such addresses for this user, for another user and for a connection that does not exist.
 */
#include "api/peer_owner.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/loopback_port.hpp"
#include "support/other_user.hpp"

namespace tarnwell::api {
namespace {

using filesystem::File;

using Lookup = std::expected<uid_t, std::error_code> (*)(const AddressPair&);

// Both ways of finding the owner must agree, so each check runs with each.
const std::vector<std::pair<const char*, Lookup>> kLookups = {
    {"sock_diag", peer_owner_by_sock_diag},
    {"/proc/net/tcp", peer_owner_by_proc_net_tcp},
    {"either", peer_owner},
};

class PeerOwnerTest : public ::testing::Test {
 protected:
  // Blocks until a connection comes, so a client must be connected or on its way. The accepted end
  // is kept in accepted_ to hold the connection open during the lookups.
  AddressPair accepted_ends() {
    accepted_ = File(::accept4(listening_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_TRUE(accepted_.is_open());
    return address_pair(accepted_.fd()).value();
  }

  File listening_{testing::hold_port(0)};
  // Read from the open listener, so listening_ must be declared before it.
  std::uint16_t port_ = testing::port_of(listening_.fd());
  File accepted_;
};

TEST_F(PeerOwnerTest, FindsThisProcessAsTheOwnerOfItsOwnClient) {
  const File client(testing::connect_to_port(port_, std::chrono::seconds(5)));
  const AddressPair ends = accepted_ends();
  EXPECT_EQ(ntohs(ends.local.sin_port), port_);
  for (const auto& [name, lookup] : kLookups) {
    EXPECT_EQ(lookup(ends), ::geteuid()) << name;
  }
  EXPECT_TRUE(is_own_users_peer(ends));
}

TEST_F(PeerOwnerTest, FindsNoOwnerForAPeerThatIsNotThere) {
  const File client(testing::connect_to_port(port_, std::chrono::seconds(5)));
  AddressPair ends = accepted_ends();
  // Flipping the lowest bit gives a neighbouring port that differs from the real one: 40000
  // becomes 40001, and 40001 becomes 40000.
  ends.peer.sin_port = htons(ntohs(ends.peer.sin_port) ^ 1);  // a port without this connection
  for (const auto& [name, lookup] : kLookups) {
    const auto owner = lookup(ends);
    ASSERT_FALSE(owner.has_value()) << name;
    EXPECT_EQ(owner.error(), std::errc::no_such_file_or_directory) << name;
  }
  EXPECT_FALSE(is_own_users_peer(ends));
}

// The socket diagnostics keep one netlink socket per thread: each answer must still be the one to
// its own question, after a refusal too.
TEST_F(PeerOwnerTest, AnswersEachLookupOnOneThreadForItsOwnConnection) {
  const File client(testing::connect_to_port(port_, std::chrono::seconds(5)));
  const AddressPair ends = accepted_ends();
  AddressPair gone = ends;
  gone.peer.sin_port = htons(ntohs(ends.peer.sin_port) ^ 1);
  // The refused question goes first in each round, so a reply left over from it would show up in
  // the lookup that follows.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(peer_owner_by_sock_diag(gone).error(), std::errc::no_such_file_or_directory) << round;
    EXPECT_EQ(peer_owner_by_sock_diag(ends), ::geteuid()) << round;
  }
}

TEST_F(PeerOwnerTest, FindsAnotherUserAsTheOwnerOfTheirClient) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // The client runs on a thread of its own because it waits for the reply sent below; other.get()
  // must come after that send, or both sides would wait.
  auto other = std::async(std::launch::async,
                          [this] { return testing::exchange_as_nobody(port_, "hello"); });
  const AddressPair ends = accepted_ends();
  for (const auto& [name, lookup] : kLookups) {
    EXPECT_EQ(lookup(ends), testing::kNobody) << name;
  }
  EXPECT_FALSE(is_own_users_peer(ends));
  ::send(accepted_.fd(), "bye", 3, MSG_NOSIGNAL);
  accepted_ = File();
  EXPECT_EQ(other.get(), "bye");
}

}  // namespace
}  // namespace tarnwell::api
