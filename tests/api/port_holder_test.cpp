/*
 * Checks how the process that listens on a port is found and put into words, with listeners of
 * another user, one of this process and a free port. find_port_holder() answers in two layers: an
 * outer error when the search fails, and an inner empty value when nothing holds the port for
 * 127.0.0.1.
 */
#include "api/port_holder.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "base/file.hpp"
#include "support/loopback_port.hpp"
#include "support/other_user.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::api {
namespace {

using filesystem::File;

TEST(PortHolderTest, NamesTheUserAndProcessOfAListenerThatTakesLoopbackConnections) {
  struct Case {
    const char* address;
    bool v6_only;
    bool holds;
  };
  const Case cases[] = {
      {"127.0.0.1", false, true},
      {"0.0.0.0", false, true},
      {"::", false, true},
      {"::ffff:127.0.0.1", false, true},
      // Neither is reached by a connection to 127.0.0.1.
      {"::", true, false},
      {"127.0.0.2", false, false},
  };
  // comm holds the program's name and a newline, which is cut off below. The listener is expected
  // to show the same name as this test.
  const std::string program = testing::read_file("/proc/self/comm");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.address) + (c.v6_only ? " v6 only" : ""));
    const testing::ListenerAsNobody listener(c.address, 0, c.v6_only);
    ASSERT_TRUE(listener.listening());
    const auto holder = find_port_holder(listener.port());
    ASSERT_TRUE(holder.has_value()) << holder.error().message();
    if (!c.holds) {
      EXPECT_EQ(*holder, std::nullopt);
      continue;
    }
    ASSERT_NE(*holder, std::nullopt);
    EXPECT_EQ(**holder, (PortHolder{testing::kNobody, "nobody", listener.pid(),
                                    program.substr(0, program.find('\n'))}));
    EXPECT_EQ(describe(**holder), "process " + std::to_string(listener.pid()) + " (" +
                                      (*holder)->program + ") of user nobody");
  }
}

TEST(PortHolderTest, FindsThisProcessAndNothingOnAFreePort) {
  const File held(testing::hold_port(0));
  const auto holder = find_port_holder(testing::port_of(held.fd()));
  ASSERT_TRUE(holder.has_value() && holder->has_value());
  EXPECT_EQ((*holder)->uid, ::geteuid());
  EXPECT_EQ((*holder)->pid, ::getpid());

  // Compares with the inner empty value, so a failed search would not pass here.
  EXPECT_EQ(find_port_holder(testing::free_port()), std::nullopt);
}

TEST(PortHolderTest, SaysSoWhenTheProcessCannotBeSeen) {
  // Without a pid, describe() can name just the user.
  const PortHolder hidden{testing::kNobody, "nobody", std::nullopt, ""};
  EXPECT_EQ(describe(hidden), "a process of user nobody that this user cannot see");
  EXPECT_EQ(debug_form::debug(hidden),
            "PortHolder { uid: 65534, user: \"nobody\", pid: None, program: \"\" }");
}

}  // namespace
}  // namespace tarnwell::api
