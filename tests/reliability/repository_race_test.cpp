// A save and a removal of the same tool at the same moment: whichever comes last wins, for the
// configuration and the tool list alike. A configuration left stored but unlisted would be
// served to adapters while the page no longer shows the tool, with no way to remove it there.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

TEST(RepositoryRaceTest, ASaveAndARemovalOfOneToolLeaveItListedExactlyWhenStored) {
  testing::TempHome home;
  KeyValueControllerRepo repo(open_store(home.path() / "store").value());
  // Each pair of writers meets at every round's start, so that their operations overlap; the
  // window is narrow, hence several pairs and many rounds.
  constexpr int kPairs = 4;
  constexpr int kRounds = 2'000;
  std::atomic<int> inconsistent{0};
  auto pair = [&](const std::string& tool) {
    std::barrier start(2);
    std::barrier end(2);
    std::thread remover([&] {
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        EXPECT_TRUE(repo.remove_interface_configuration(CryptographicInterface::Pcsc, tool));
        end.arrive_and_wait();
      }
    });
    for (int round = 0; round < kRounds; ++round) {
      start.arrive_and_wait();
      EXPECT_TRUE(
          repo.set_interface_configuration({"h", {1}, true}, CryptographicInterface::Pcsc, tool));
      end.arrive_and_wait();
      const bool stored =
          repo.get_interface_configuration(CryptographicInterface::Pcsc, tool).value().has_value();
      const auto tools = repo.get_configured_tools(CryptographicInterface::Pcsc).value();
      if (stored != (std::ranges::find(tools, Tool(tool)) != tools.end())) {
        ++inconsistent;
      }
    }
    remover.join();
  };
  std::vector<std::thread> pairs;
  for (int p = 0; p < kPairs; ++p) pairs.emplace_back(pair, "tool-" + std::to_string(p));
  for (auto& thread : pairs) thread.join();
  EXPECT_EQ(inconsistent.load(), 0);
}

}  // namespace
}  // namespace tarnwell::config
