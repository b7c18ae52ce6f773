#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tarnwell::account {

// The login name of user `uid` in the user database; nothing when it has no entry or an empty
// name.
std::optional<std::string> user_name(uid_t uid);

}  // namespace tarnwell::account
