// Strings the store cannot read back must not get into it: one such tool name would leave its
// interface's tool list unreadable, and every later save of that interface failing, for good.
#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::config {
namespace {

// Calls the repository directly, without the gateway, on a new store for each test. One test
// checks that ill-formed texts are refused without a trace, the other that unusual but valid texts
// come back unchanged. The home directory is declared before the repository because members are
// built in that order and destroyed in reverse: the store's directory must outlive its user.
class RepositoryHostileInputTest : public ::testing::Test {
 protected:
  RepositoryHostileInputTest() : repo_(open_store(home_.path() / "store").value()) {}
  testing::TempHome home_;
  KeyValueControllerRepo repo_;
};

const InternalInterfaceConfiguration kKept{"kept.example", {0x01}, true};

TEST_F(RepositoryHostileInputTest, RefusesInvalidUtf8AndKeepsWhatIsStored) {
  struct Case {
    const char* what;
    std::string text;
  };
  // C0 AF spells "/" in two bytes where 2F alone is required, E2 82 lacks its third byte, and F4
  // 90 80 80 would decode to 0x110000, one past the last code point.
  const Case cases[] = {
      {"lone continuation byte", "a\x80"},   {"truncated sequence", "\xE2\x82"},
      {"overlong slash", "\xC0\xAF"},        {"encoded surrogate", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80"}, {"byte FF", std::string("\xFF", 1)},
  };
  // Stored once, before the loop, so each pass checks that the earlier refusals left it alone.
  ASSERT_TRUE(repo_.set_interface_configuration(kKept, CryptographicInterface::Pcsc, "kept"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto as_tool =
        repo_.set_interface_configuration(kKept, CryptographicInterface::Pcsc, c.text);
    ASSERT_FALSE(as_tool.has_value());
    EXPECT_EQ(as_tool.error().kind(), ControllerRepoError::Kind::Serialization);
    // value() requires the read itself to succeed; the empty optional then says that nothing is
    // stored under that name.
    EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Pcsc, c.text).value(),
              std::nullopt);

    // The group and the flag differ from kKept as well, so even a partial overwrite would show in
    // the comparison below.
    const auto as_host = repo_.set_interface_configuration({c.text, {0x02}, false},
                                                           CryptographicInterface::Pcsc, "kept");
    ASSERT_FALSE(as_host.has_value());
    EXPECT_EQ(as_host.error().kind(), ControllerRepoError::Kind::Serialization);

    EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Pcsc, "kept").value(),
              kKept);
    EXPECT_EQ(repo_.get_configured_tools(CryptographicInterface::Pcsc).value(),
              std::vector<Tool>{"kept"});
  }
  // The interface still takes saves.
  EXPECT_TRUE(repo_.set_interface_configuration(kKept, CryptographicInterface::Pcsc, "next"));
}

TEST_F(RepositoryHostileInputTest, KeepsNulBytesAndLongTextsExactly) {
  // The explicit length keeps all three bytes; without it the string would end at the NUL and be
  // just "a".
  const std::string nul("a\0b", 3);
  const std::string long_text(1 << 20, 'x');
  for (const std::string& text : {nul, long_text, std::string("\xF0\x9F\x94\x91")}) {
    // The text is both host name and tool. The group is that many zero bytes: 3 for the NUL text,
    // 76 for the 1,048,576 characters, 4 for the last.
    const InternalInterfaceConfiguration config{text, std::vector<std::uint8_t>(text.size() % 300),
                                                true};
    ASSERT_TRUE(repo_.set_interface_configuration(config, CryptographicInterface::Cryptoki, text));
    EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Cryptoki, text).value(),
              config);
  }
  // "a" alone is another tool than "a\0b".
  EXPECT_EQ(repo_.get_interface_configuration(CryptographicInterface::Cryptoki, "a").value(),
            std::nullopt);
  // Three saves, three tools: looking up "a" added none.
  EXPECT_EQ(repo_.get_configured_tools(CryptographicInterface::Cryptoki).value().size(), 3u);
}

}  // namespace
}  // namespace tarnwell::config
