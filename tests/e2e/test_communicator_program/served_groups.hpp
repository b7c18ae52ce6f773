#pragma once

#include <string>
#include <vector>

// The groups the end-to-end communicator serves, shared by the program and the tests that drive
// it, so that a test can tell which group bytes a configuration must carry.
namespace tarnwell::testing::e2e {

struct ServedGroup {
  // Raw identifier bytes.
  std::string identifier;
  std::string name;
  int key_type;
};

// In the communicator's order: two authentication groups (key type 1), the first with a leading
// zero byte, then one of another key type that the controller must leave out.
inline const std::vector<ServedGroup>& served_groups() {
  static const std::vector<ServedGroup> groups = {
      {std::string("\x00\x17\xe4\xc9\xa0\x5b\x3d\x82\xf6\xe1\x47\x9a\xc2\x0b\x5d\x6e", 16),
       "Team laptops", 1},
      {std::string("\x3f\xa2\x9c\x0e\x5b\x7d\x41\xe8\xa6\xc2\xf0\x9d\x13\xb8\xe7\x54", 16),
       "Release signing", 1},
      {std::string("\x7e\x01\x02\x03", 4), "Offline backup", 2},
  };
  return groups;
}

}  // namespace tarnwell::testing::e2e
