/*
 * Checks three lookups behind serving the front end: request path to bundle file name, file name
 * to MIME type, and bundle name to bytes.
 */
#include "shell/app_scheme.hpp"

#include <gtest/gtest.h>

namespace tarnwell::shell {
namespace {

TEST(BundleFileFor, MapsRoutesToTheIndexAndFilesToThemselves) {
  // A dot in the last segment marks a file; /a.b/route has one only in its directory, so it gets
  // the index. Paths with dot segments, an empty first segment or no leading slash yield nothing
  // instead of being normalised.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"/", "index.html"},
      {"/cryptoki", "index.html"},
      {"/webauthn/", "index.html"},
      {"/a.b/route", "index.html"},
      {"/assets/", "index.html"},
      {"/index.html", "index.html"},
      {"/assets/index-3f2a.js", "assets/index-3f2a.js"},
      {"/favicon.svg", "favicon.svg"},
      {"", std::nullopt},
      {"assets/a.js", std::nullopt},
      {"/../secret.txt", std::nullopt},
      {"/assets/../../x.js", std::nullopt},
      {"/./a.js", std::nullopt},
      {"//a.js", std::nullopt},
      {"/assets/..", std::nullopt},
  };
  for (const auto& [path, file] : cases) EXPECT_EQ(bundle_file_for(path), file) << path;
}

TEST(MimeTypeFor, KnowsTheFrontEndsFileTypes) {
  // The extension is matched without regard to case, and a missing or unknown one falls back to
  // application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "text/html"},
      {"assets/a.js", "text/javascript"},
      {"assets/a.CSS", "text/css"},
      {"icon.svg", "image/svg+xml"},
      {"icon.png", "image/png"},
      {"inter.woff2", "font/woff2"},
      {"manifest.json", "application/json"},
      {"LICENSE", "application/octet-stream"},
      {"a.exe", "application/octet-stream"},
  };
  for (const auto& [file, mime] : cases) EXPECT_EQ(mime_type_for(file), mime) << file;
}

TEST(BundleLookup, HoldsTheFrontEndAndTheIcon) {
  for (const char* file : {"ui/index.html", "icons/icon.png"}) {
    GBytes* bytes = bundle_lookup(file);
    ASSERT_NE(bytes, nullptr) << file;
    EXPECT_GT(g_bytes_get_size(bytes), 0u);
    // A successful lookup hands over a reference, which the caller must drop.
    g_bytes_unref(bytes);
  }
  EXPECT_EQ(bundle_lookup("ui/missing.js"), nullptr);
}

}  // namespace
}  // namespace tarnwell::shell
