/*
 * Drives get_configuration() through a chain of changes and checks the whole reply after each, so
 * that a remembered answer cannot outlive what it was made from. The fixture opens a store under a
 * temporary home and points a State at it; certificate() and save() change the files and the
 * store, and answer() builds the reply expected. The steps build on one another, so their order
 * matters.
 */
#include "api/interface_configuration_endpoint.hpp"

#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "config/key_value_controller_repo.hpp"
#include "support/temp_home.hpp"

namespace tarnwell::api {
namespace {

using config::CryptographicInterface;

// A thread answers a repeated request from the body it built last; nothing that changes the
// answer may be missed.
class RepeatedAnswer : public ::testing::Test {
 protected:
  // The folders come first because the store is opened inside them. The check is an EXPECT, since
  // GoogleTest's ASSERT macros cannot return from a constructor.
  RepeatedAnswer() {
    EXPECT_TRUE(filesystem_.ensure_controller_directory_structure_exists());
    state_.controller_repo = std::make_shared<config::KeyValueControllerRepo>(
        config::open_store(home_.controller_directory() / "store").value());
    state_.filesystem = filesystem_;
  }
  void certificate(const std::string& host) {
    std::ofstream(filesystem_.construct_certificate_filepath(host).value()) << "pem";
  }
  void save(const std::string& host, std::vector<std::uint8_t> group) {
    ASSERT_TRUE(state_.controller_repo->set_interface_configuration(
        {host, std::move(group), true}, CryptographicInterface::Pcsc, std::nullopt));
  }
  Reply get() { return get_configuration(state_, CryptographicInterface::Pcsc, {"firefox"}); }
  std::string path(const std::string& host) {
    return filesystem_.construct_certificate_filepath(host).value().string();
  }
  // Joins the text by hand, so key order and spacing count too; `group` is the JSON array as text,
  // such as [1].
  static Reply answer(const std::string& host, const std::string& path, const std::string& group) {
    return Reply{200, "application/json",
                 R"({"communicator_hostname":")" + host + R"(","communicator_certificate_path":")" +
                     path + R"(","group_id":)" + group + "}"};
  }

  testing::TempHome home_;
  filesystem::FileSystem filesystem_;
  State state_;
};

TEST_F(RepeatedAnswer, FollowsEveryChangeOfWhatTheAnswerIsMadeOf) {
  certificate("a.example");
  certificate("b.example");
  save("a.example", {1});
  EXPECT_EQ(get(), answer("a.example", path("a.example"), "[1]"));
  // Asked again with nothing changed, so a remembered body may serve here and must be equal to the
  // first.
  EXPECT_EQ(get(), answer("a.example", path("a.example"), "[1]"));
  save("a.example", {2});
  EXPECT_EQ(get(), answer("a.example", path("a.example"), "[2]"));
  save("b.example", {2});
  EXPECT_EQ(get(), answer("b.example", path("b.example"), "[2]"));
  // The store keeps its entry and just the file goes, so the 404 must come from the file's
  // absence.
  std::filesystem::remove(path("b.example"));
  EXPECT_EQ(get(), text_reply(404, "No certificate found"));
  certificate("b.example");
  EXPECT_EQ(get(), answer("b.example", path("b.example"), "[2]"));
  {
    // Another home: another certificate folder, where the file is not.
    testing::TempHome other;
    EXPECT_EQ(get(), text_reply(404, "No certificate found"));
  }
  // The first home counts again, so the 404 given under the other one must not stick.
  EXPECT_EQ(get(), answer("b.example", path("b.example"), "[2]"));
  ASSERT_TRUE(state_.controller_repo->remove_interface_configuration(CryptographicInterface::Pcsc,
                                                                     std::nullopt));
  EXPECT_EQ(get(), text_reply(404, "No configuration found"));
}

}  // namespace
}  // namespace tarnwell::api
