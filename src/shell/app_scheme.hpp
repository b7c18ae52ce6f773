#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <glib.h>
#include <webkit2/webkit2.h>

// The front end's files, compiled into the program, served to the web view under the app's own
// URI scheme: the page lives at tarnwell://app/.
namespace tarnwell::shell {

inline constexpr std::string_view kScheme = "tarnwell";
inline constexpr std::string_view kHost = "app";

// Sent with every file. It repeats the page's own policy (the front end's index.html carries it
// as a meta tag) and must never be stricter, or it would block the page.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// The page's address for a front-end path such as "/" or "/cryptoki".
std::string page_uri(std::string_view path);

// The bundle file that a decoded request path asks for, relative to the front end's root. A
// path whose last segment has no file extension is a client-side route and gets "index.html",
// so a reload on a route works. Nothing for a path that is not absolute or that has an empty,
// "." or ".." segment before its last one.
std::optional<std::string> bundle_file_for(std::string_view path);

// The MIME type of a file by its extension; application/octet-stream when unknown.
std::string_view mime_type_for(std::string_view file);

// The content of a bundle file: the front end's files lie in "ui/" ("ui/index.html"), the app
// icon is "icons/icon.png". Null when the bundle has no such file; the caller owns the bytes.
GBytes* bundle_lookup(std::string_view file);

// Serves the bundle on `context` under the scheme, marked secure and CORS-enabled. A missing
// file is answered with HTTP status 404; every other request with 200 and the file.
void register_app_scheme(WebKitWebContext* context);

}  // namespace tarnwell::shell
