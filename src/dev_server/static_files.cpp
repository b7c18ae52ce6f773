/*
 * Maps a request path to a regular file under the front end's directory and picks a media type
 * from the file's extension. `resolve` first lets `could_escape` refuse paths, and expects the
 * path percent-decoded already, since an encoded `..` would pass as an ordinary name.
 * `content_type` works from the name alone and never opens the file.
 */
#include "dev_server/static_files.hpp"

#include <string>
#include <utility>

namespace tarnwell::dev_server {
namespace {

bool could_escape(std::string_view path) {
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) {
    return true;
  }
  std::size_t start = 0;
  // Compares whole segments, so `a..b` passes; `/a/..` is read from 0, 1 and 3 as an empty
  // segment, `a` and `..`.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::optional<std::filesystem::path> resolve(const std::filesystem::path& root,
                                             std::string_view request_path) {
  if (could_escape(request_path)) return std::nullopt;
  const std::string_view last = request_path.substr(request_path.rfind('/') + 1);
  std::filesystem::path file = root;
  // A last segment without a dot counts as a page of the front end, so `/settings/network` gets
  // `index.html`.
  if (last.find('.') == std::string_view::npos) {
    file /= "index.html";
  } else {
    // Appending an absolute path would replace `root`, so the leading slashes must go.
    std::string_view relative = request_path;
    while (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    file /= std::filesystem::path(std::string(relative));
  }
  std::error_code error;
  // With `error` passed, a missing file gives false instead of an exception.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::string_view content_type(const std::filesystem::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string extension = file.extension().string();
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace tarnwell::dev_server
