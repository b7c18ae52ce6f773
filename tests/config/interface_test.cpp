/*
 * Tests how interface names and tools are read from JSON and how they are printed in debug form.
 */
#include <gtest/gtest.h>

#include "base/debug_form.hpp"
#include "config/creatable_interface.hpp"
#include "config/cryptographic_interface.hpp"
#include "config/tool.hpp"

namespace tarnwell::config {
namespace {

using json::Json;

TEST(CryptographicInterface, ReadsExactLowerCaseNames) {
  EXPECT_EQ(cryptographic_interface_from_json(Json("cryptoki")).value(),
            CryptographicInterface::Cryptoki);
  // Names match by exact case, and the error lists the accepted ones.
  EXPECT_EQ(cryptographic_interface_from_json(Json("Cryptoki")).error(),
            "unknown variant `Cryptoki`, expected one of `pcsc`, `cryptoki`, `webauthn`");
  EXPECT_EQ(cryptographic_interface_from_json(Json(5)).error(),
            "invalid type: integer `5`, expected a string");
  // A creatable interface has a smaller set of names: "cryptoki" is known above but refused here.
  EXPECT_EQ(creatable_interface_from_json(Json("cryptoki")).error(),
            "unknown variant `cryptoki`, expected one of `pcsc`, `webauthn`");
  EXPECT_EQ(creatable_interface_from_json(Json("webauthn")).value(), CreatableInterface::Webauthn);
}

TEST(CryptographicInterface, PrintsLogNames) {
  EXPECT_EQ(debug_form::debug(CryptographicInterface::Pcsc), "Pcsc");
  EXPECT_EQ(debug_form::debug(CryptographicInterface::Webauthn), "Webauthn");
  EXPECT_EQ(debug_form::debug(CreatableInterface::Webauthn), "Webauthn");
  EXPECT_EQ(debug_form::debug(Tool("a")), R"(Some("a"))");
  EXPECT_EQ(debug_form::debug(Tool()), "None");
}

TEST(Tool, ReadsStringsAndNull) {
  // Null means no tool, while an empty string is a tool with an empty name. The two must stay
  // distinct, since both are valid.
  EXPECT_EQ(tool_from_json(Json(nullptr)).value(), Tool());
  EXPECT_EQ(tool_from_json(Json("")).value(), Tool(""));
  EXPECT_FALSE(tool_from_json(Json(true)).has_value());
}

}  // namespace
}  // namespace tarnwell::config
