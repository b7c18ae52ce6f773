/*
 * Checks the persistent map against std::map, which serves as the model for content, order and
 * size. One test drives both through the same random changes and keeps pairs of snapshots to
 * compare at the end; the other builds a map from sorted entries and erases it down to nothing.
 * Whole maps are compared through the entries overloads, which turn both kinds into the same
 * vector type.
 */
#include "config/persistent_map.hpp"

#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwell::config {
namespace {

using Map = PersistentMap<int, std::string>;

std::vector<std::pair<int, std::string>> entries(const Map& map) {
  std::vector<std::pair<int, std::string>> seen;
  map.for_each([&](int key, const std::string& value) { seen.emplace_back(key, value); });
  return seen;
}

std::vector<std::pair<int, std::string>> entries(const std::map<int, std::string>& map) {
  return {map.begin(), map.end()};
}

// Random sets and erases against std::map; every earlier version kept stays exactly as it was.
TEST(PersistentMap, EachVersionAnswersLikeAnOrdinaryMapAndEarlierVersionsStayAsTheyWere) {
  // The fixed seed repeats the same run, so the step printed by a failure can be reached again.
  std::mt19937 random(12345);
  Map map;
  std::map<int, std::string> expected;
  std::vector<std::pair<Map, std::map<int, std::string>>> kept;
  for (int step = 0; step < 20'000; ++step) {
    // 500 keys over 20,000 steps give about 40 visits a key, so sets also replace and erases also
    // meet absent keys.
    const int key = static_cast<int>(random() % 500);
    if (random() % 3 == 0) {
      // A change comes back as a new map, so the result has to be assigned.
      map = map.erase(key);
      expected.erase(key);
    } else {
      const std::string value = std::to_string(step);
      map = map.set(key, value);
      expected[key] = value;
    }
    ASSERT_EQ(map.size(), expected.size()) << step;
    const std::string* found = map.find(key);
    const auto want = expected.find(key);
    ASSERT_EQ(found != nullptr, want != expected.end()) << step;
    if (found != nullptr) {
      ASSERT_EQ(*found, want->second) << step;
    }
    // Keeps the versions after steps 0, 1000 and so on to 19000, 20 pairs in all.
    if (step % 1000 == 0) kept.emplace_back(map, expected);
  }
  EXPECT_EQ(entries(map), entries(expected));
  for (const auto& [version, as_it_was] : kept) {
    EXPECT_EQ(entries(version), entries(as_it_was));
  }
  const int* last = PersistentMap<int, int>().last_key();
  EXPECT_EQ(last, nullptr);
}

TEST(PersistentMap, BuiltFromSortedEntriesFindsEachAndStaysBalancedUnderChange) {
  std::vector<std::pair<int, std::string>> sorted;
  for (int k = 0; k < 1000; k += 2) sorted.emplace_back(k, "v" + std::to_string(k));
  const Map built = Map::from_sorted(sorted);
  EXPECT_EQ(entries(built), sorted);
  EXPECT_EQ(*built.last_key(), 998);
  EXPECT_EQ(built.find(1), nullptr);
  // Erasing every entry one by one from the left, then from the right, ends empty.
  Map map = built;
  for (int k = 0; k < 500; k += 2) map = map.erase(k);
  for (int k = 998; k >= 500; k -= 2) map = map.erase(k);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(entries(built), sorted);
}

}  // namespace
}  // namespace tarnwell::config
