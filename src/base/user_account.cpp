/*
 * Looks up a login name with getpwuid_r, which puts the entry's strings into a buffer the caller
 * supplies.
 */
#include "base/user_account.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace tarnwell::account {

std::optional<std::string> user_name(uid_t uid) {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may give -1 for no fixed limit, hence the fallback size.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr || *found->pw_name == '\0') {
    return std::nullopt;
  }
  // The name points into `buffer`, so it is copied before that goes.
  return found->pw_name;
}

}  // namespace tarnwell::account
