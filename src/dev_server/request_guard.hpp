#pragma once

#include <string_view>

// What keeps other web pages in the user's browser from posting commands to the dev server: a
// cross-origin page can post without a preflight only with the simple content types. (A page on
// another host name that resolves to 127.0.0.1 still sends its own Host, which the server
// refuses.)
namespace tarnwell::dev_server {

// True when the media type is application/json (letter case and parameters aside).
bool is_json(std::string_view content_type);

}  // namespace tarnwell::dev_server
