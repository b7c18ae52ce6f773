/*
 * Checks how the JSON text of a file dialog request becomes either a request with its fields
 * filled in or an error string, and how a file extension becomes a glob pattern. The parser cases
 * hand over whole messages and look only at the returned value, so no window is needed.
 */
#include "shell/file_dialog_request.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tarnwell::shell {
namespace {

TEST(ParseFileDialogRequest, ReadsThePagesCertificateRequest) {
  auto request = parse_file_dialog_request(
      R"({"title": "Open", "filterName": "PEM Certificates", "extensions": ["pem"],
          "multiple": false, "directory": false})");
  ASSERT_TRUE(request.has_value()) << request.error();
  EXPECT_EQ(request->title, "Open");
  EXPECT_EQ(request->filter_name, "PEM Certificates");
  EXPECT_EQ(request->extensions, std::vector<std::string>{"pem"});

  // With the title left out, the parser fills in "Open"; an extension may also hold a digit, as
  // "b2" does.
  auto untitled = parse_file_dialog_request(R"({"filterName": "F", "extensions": ["a", "b2"]})");
  ASSERT_TRUE(untitled.has_value()) << untitled.error();
  EXPECT_EQ(untitled->title, "Open");
}

TEST(ParseFileDialogRequest, RejectsWhatTheDialogCannotDo) {
  // The messages break one rule apiece: a missing or mistyped field, an empty list, an extension
  // with characters outside letters and digits, or a true flag for several files or for a
  // directory.
  const char* cases[] = {
      "null",
      R"({"extensions": ["pem"]})",
      R"({"filterName": "F"})",
      R"({"filterName": "F", "extensions": []})",
      R"({"filterName": "F", "extensions": ["*"]})",
      R"({"filterName": "F", "extensions": ["pem]*"]})",
      R"({"filterName": "F", "extensions": [""]})",
      R"({"filterName": "F", "extensions": [1]})",
      R"({"filterName": 2, "extensions": ["pem"]})",
      R"({"title": [], "filterName": "F", "extensions": ["pem"]})",
      R"({"filterName": "F", "extensions": ["pem"], "multiple": true})",
      R"({"filterName": "F", "extensions": ["pem"], "directory": true})",
      R"({"filterName": "F", "extensions": ["pem"], "directory": "no"})",
  };
  for (const char* message : cases) {
    auto request = parse_file_dialog_request(message);
    ASSERT_FALSE(request.has_value()) << message;
    EXPECT_TRUE(request.error().starts_with("Malformed file dialog request: ")) << request.error();
  }
}

// The page's message is read before anything else looks at it; a deep one costs no memory.
TEST(ParseFileDialogRequest, RefusesNestingDeeperThanAListOfExtensions) {
  const std::size_t depth = 200'000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  // The object is level one and its extensions list level two, so the list inside that list is
  // already the third and is refused.
  for (const std::string& message :
       {std::string(R"({"filterName": "F", "extensions": [["pem"]]})"),
        R"({"title": )" + deep + R"(, "filterName": "F", "extensions": ["pem"]})"}) {
    const auto request = parse_file_dialog_request(message);
    // Cut to 60 characters, because the deep message holds 400,000 brackets.
    ASSERT_FALSE(request.has_value()) << message.substr(0, 60);
    EXPECT_EQ(request.error(), "Malformed file dialog request: nested deeper than 2 levels");
  }
}

TEST(ExtensionPattern, MatchesAnyLetterCase) {
  // A letter becomes a bracket pair of both its cases, while a digit has no case and stays as it
  // is.
  EXPECT_EQ(extension_pattern("pem"), "*.[pP][eE][mM]");
  EXPECT_EQ(extension_pattern("mp4"), "*.[mM][pP]4");
}

}  // namespace
}  // namespace tarnwell::shell
