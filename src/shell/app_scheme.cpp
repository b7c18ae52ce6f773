/*
 * Answers the web view's requests from resources compiled into the program. A request's host is
 * checked and its path decoded, the path is mapped to a file name, and the bytes found go back
 * with a status and headers; a failure at one of these steps ends in the same 404. The scheme has
 * to be registered on the context before a page under it is loaded.
 */
#include "shell/app_scheme.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/ascii.hpp"

extern "C" GResource* tarnwell_frontend_get_resource(void);

namespace tarnwell::shell {
namespace {

// The two prefixes are joined in front of a file name: "index.html" is looked up as
// "/tarnwell/ui/index.html".
constexpr std::string_view kBundlePrefix = "/tarnwell/";
constexpr std::string_view kFrontEndFolder = "ui/";

constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kMimeTypes{{
    {"html", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"ico", "image/x-icon"},
    {"webp", "image/webp"},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"txt", "text/plain"},
}};

// Borrows `body`: the stream takes its own reference, so callers drop theirs as soon as this
// returns.
void finish(WebKitURISchemeRequest* request, GBytes* body, int status, std::string_view mime) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // Headers of their own replace WebKit's, the type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(kContentSecurityPolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes ownership of the headers, which is why they are not released below like the
  // stream and the response.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view kBody = "Not found";
  // The bytes are not copied, so kBody must have static storage.
  GBytes* body = g_bytes_new_static(kBody.data(), kBody.size());
  finish(request, body, 404, "text/plain");
  g_bytes_unref(body);
}

// The bundle file a request asks for, or nothing when it names none: another host, a path
// that does not decode, or one that is not a plain absolute path.
std::optional<std::string> requested_file(WebKitURISchemeRequest* request) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (uri == nullptr) return std::nullopt;
  const char* host = g_uri_get_host(uri);
  // Compared before the unref, because `host` points into `uri`.
  const bool ours = host != nullptr && std::string_view(host) == kHost;
  g_uri_unref(uri);
  if (!ours) return std::nullopt;
  // Percent-escapes are decoded; an escaped "/" or NUL would change the path's meaning.
  char* decoded = g_uri_unescape_string(webkit_uri_scheme_request_get_path(request), "/");
  if (decoded == nullptr) return std::nullopt;
  // The result is a string of its own, so the decoded text can be freed before returning.
  auto file = bundle_file_for(decoded);
  g_free(decoded);
  return file;
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const auto file = requested_file(request);
  // The folder prefix confines requests to the front end: "/icons/icon.png" is looked up as
  // "ui/icons/icon.png", so the app icon beside "ui/" is not reached this way.
  GBytes* body = file ? bundle_lookup(fmt::format("{}{}", kFrontEndFolder, *file)) : nullptr;
  if (body == nullptr) {
    finish_not_found(request);
    return;
  }
  // The type follows the mapped file, not the requested path: a route such as "/cryptoki" goes out
  // as text/html.
  finish(request, body, 200, mime_type_for(*file));
  g_bytes_unref(body);
}

}  // namespace

std::string page_uri(std::string_view path) {
  return fmt::format("{}://{}{}", kScheme, kHost, path);
}

// Checks the path segment by segment and keeps the last one to tell files from routes.
// "/assets/app.js" passes "assets", finds a dot in "app.js" and gives "assets/app.js"; "/" and
// "/cryptoki/" end in an empty segment and give "index.html"; "/a//b" gives nothing.
std::optional<std::string> bundle_file_for(std::string_view path) {
  if (!path.starts_with('/')) return std::nullopt;
  std::string_view rest = path.substr(1);
  std::string_view last = rest;
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    rest = rest.substr(slash + 1);
    last = rest;
  }
  // The loop sees only segments followed by a slash, so the last needs its own test; without it
  // the dots in "/a/.." would pass for a file extension.
  if (last == "." || last == "..") return std::nullopt;
  if (last.find('.') == std::string_view::npos) return std::string("index.html");
  return std::string(path.substr(1));
}

std::string_view mime_type_for(std::string_view file) {
  // The last dot counts: "app.js.map" is looked up as "map" and gives application/json.
  const auto dot = file.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  const std::string_view extension = file.substr(dot + 1);
  for (const auto& [known, mime] : kMimeTypes) {
    if (text::ascii_equals_ignoring_case(extension, known)) return mime;
  }
  return "application/octet-stream";
}

GBytes* bundle_lookup(std::string_view file) {
  const std::string path = fmt::format("{}{}", kBundlePrefix, file);
  // No error is asked for, so a missing file is plain null. Otherwise the caller receives a
  // reference to release.
  return g_resource_lookup_data(tarnwell_frontend_get_resource(), path.c_str(),
                                G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

void register_app_scheme(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  // `serve` keeps no state between requests, so it needs neither user data nor a destroy function.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tarnwell::shell
