#include "support/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarnwell::testing {

TempHome::TempHome() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwell-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (const char* home = std::getenv("HOME")) previous_home_ = home;
  ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  if (previous_home_) {
    ::setenv("HOME", previous_home_->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace tarnwell::testing
