#pragma once

#include <expected>
#include <functional>
#include <string>

#include "base/json.hpp"

namespace tarnwell::commands {

// A command's success value, or the error string the page's promise rejects with.
using Answer = std::expected<json::Json, std::string>;

// Receives the answer of one call, exactly once, from any thread.
using Responder = std::function<void(Answer)>;

}  // namespace tarnwell::commands
