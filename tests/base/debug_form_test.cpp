/*
 * Pins the text that debug and debug_pretty give for records, strings, optionals, lists, tuples
 * and system errors. Two nested sample records supply their own debug_fmt, which the formatter
 * calls for a whole value and again for a member of that type. The expected strings are compared
 * in full, so a changed space, comma or escape fails a test.
 */
#include "base/debug_form.hpp"

#include <cerrno>

#include <gtest/gtest.h>

namespace tarnwell::debug_form {
namespace {

struct Inner {
  std::vector<std::uint8_t> bytes;
};
// Declared after the header, so the templates there reach it by argument-dependent lookup, which
// needs it in the record's own namespace.
void debug_fmt(Formatter& f, const Inner& v) {
  RecordBuilder(f, "Inner").field("bytes", v.bytes).finish();
}

struct Outer {
  std::string name;
  std::optional<std::string> tool;
  Inner inner;
  std::vector<int> empty;
};
void debug_fmt(Formatter& f, const Outer& v) {
  RecordBuilder(f, "Outer")
      .field("name", v.name)
      .field("tool", v.tool)
      .field("inner", v.inner)
      .field("empty", v.empty)
      .finish();
}

TEST(DebugForm, WritesRecordsOnOneLine) {
  const Outer v{"h", "firefox", {{171, 18}}, {}};
  EXPECT_EQ(
      debug(v),
      R"(Outer { name: "h", tool: Some("firefox"), inner: Inner { bytes: [171, 18] }, empty: [] })");
}

TEST(DebugForm, WritesRecordsOnManyLines) {
  const Outer v{"h", std::nullopt, {{171, 18}}, {}};
  // Entries end in a comma, the last one too, but an empty list stays on one line as [].
  EXPECT_EQ(debug_pretty(v),
            "Outer {\n"
            "    name: \"h\",\n"
            "    tool: None,\n"
            "    inner: Inner {\n"
            "        bytes: [\n"
            "            171,\n"
            "            18,\n"
            "        ],\n"
            "    },\n"
            "    empty: [],\n"
            "}");
}

TEST(DebugForm, QuotesStringsWithEscapes) {
  // The NUL case gives its length, 4, as a plain literal would end at the NUL. Valid UTF-8 stays
  // as it is, while the lone byte FF becomes U+FFFD, the bytes EF BF BD.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", R"("plain")"},
      {"a\"b", R"("a\"b")"},
      {"back\\slash", R"("back\\slash")"},
      {"line\nbreak\ttab\r", R"("line\nbreak\ttab\r")"},
      {std::string("nul\0", 4), R"("nul\0")"},
      {"\x01", R"("\u{1}")"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
      {"bad\xFF", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(debug(input), expected) << input;
}

TEST(DebugForm, WritesOptionalsListsAndTuples) {
  EXPECT_EQ(debug(std::optional<std::string>()), "None");
  EXPECT_EQ(debug(std::vector<std::optional<std::string>>{std::nullopt, "a"}),
            R"([None, Some("a")])");
  Formatter f(false);
  // Raw puts its text in without quotes, unlike a string field.
  TupleBuilder(f, "ProcessAlreadyRunning").field(Raw{"Webauthn"}).finish();
  EXPECT_EQ(f.take(), "ProcessAlreadyRunning(Webauthn)");
}

TEST(DebugForm, WritesSystemErrorsWithKindAndMessage) {
  EXPECT_EQ(debug(std::error_code(ENOENT, std::system_category())),
            R"(Os { code: 2, kind: NotFound, message: "No such file or directory" })");
  // The generic category gives the same form as the system category above.
  EXPECT_EQ(debug(std::error_code(ENOTDIR, std::generic_category())),
            R"(Os { code: 20, kind: NotADirectory, message: "Not a directory" })");
}

}  // namespace
}  // namespace tarnwell::debug_form
