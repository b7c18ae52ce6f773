#include <gtest/gtest.h>

#include "debug_form/debug_form.hpp"
#include "interface/creatable_interface/creatable_interface.hpp"
#include "interface/cryptographic_interface/cryptographic_interface.hpp"
#include "interface/tool/tool.hpp"

namespace tarnwell::interface {
namespace {

using json::Json;

TEST(CryptographicInterface, ReadsExactLowerCaseNames) {
  EXPECT_EQ(cryptographic_interface::from_json(Json("cryptoki")).value(),
            CryptographicInterface::Cryptoki);
  EXPECT_EQ(cryptographic_interface::from_json(Json("Cryptoki")).error(),
            "unknown variant `Cryptoki`, expected one of `pcsc`, `cryptoki`, `webauthn`");
  EXPECT_EQ(cryptographic_interface::from_json(Json(5)).error(),
            "invalid type: integer `5`, expected a string");
  EXPECT_EQ(creatable_interface::from_json(Json("cryptoki")).error(),
            "unknown variant `cryptoki`, expected one of `pcsc`, `webauthn`");
  EXPECT_EQ(creatable_interface::from_json(Json("webauthn")).value(), CreatableInterface::Webauthn);
}

TEST(CryptographicInterface, PrintsLogNames) {
  EXPECT_EQ(debug_form::debug(CryptographicInterface::Pcsc), "Pcsc");
  EXPECT_EQ(debug_form::debug(CryptographicInterface::Webauthn), "Webauthn");
  EXPECT_EQ(debug_form::debug(CreatableInterface::Webauthn), "Webauthn");
  EXPECT_EQ(debug_form::debug(Tool("a")), R"(Some("a"))");
  EXPECT_EQ(debug_form::debug(Tool()), "None");
}

TEST(Tool, ReadsStringsAndNull) {
  EXPECT_EQ(tool::from_json(Json(nullptr)).value(), Tool());
  EXPECT_EQ(tool::from_json(Json("")).value(), Tool(""));
  EXPECT_FALSE(tool::from_json(Json(true)).has_value());
}

}  // namespace
}  // namespace tarnwell::interface
