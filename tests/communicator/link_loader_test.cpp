/*
 * Checks two sides of the gRPC link: obtaining it sends gRPC's messages to the log instead of
 * standard error, and a library that cannot serve as the module yields an error text rather than a
 * link.
 */
#include "communicator/link_loader.hpp"

#include <grpc/support/log.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace tarnwell::communicator {
namespace {

TEST(GrpcLink, SendsGrpcDiagnosticsToTheLogInsteadOfStandardError) {
  testing::LogCapture log("grpc=debug");
  // Obtained before the first gpr_log call, since the checks below count on the redirection being
  // in place.
  ASSERT_TRUE(grpc_link().has_value());
  ::testing::internal::CaptureStderr();
  gpr_log(GPR_ERROR, "broken %d", 7);
  gpr_log(GPR_INFO, "note");
  gpr_log(GPR_DEBUG, "detail");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(log.contains(" ERROR grpc] broken 7\n")) << log.text();
  EXPECT_TRUE(log.contains(" INFO  grpc] note\n")) << log.text();
  EXPECT_TRUE(log.contains(" DEBUG grpc] detail\n")) << log.text();
}

TEST(GrpcLink, WritesOnlyGrpcErrorsAtTheDefaultFilter) {
  // No grpc target is named here, so only the error level is expected in the log.
  testing::LogCapture log("tarnwell=trace");
  ASSERT_TRUE(grpc_link().has_value());
  ::testing::internal::CaptureStderr();
  gpr_log(GPR_INFO, "grpc epoll fd: %d", 4);
  gpr_log(GPR_DEBUG, "detail");
  gpr_log(GPR_ERROR, "broken");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log.text().find("epoll"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("detail"), std::string::npos) << log.text();
  EXPECT_TRUE(log.contains(" ERROR grpc] broken\n")) << log.text();
}

TEST(GrpcLink, NamesTheModuleThatCannotBeLoaded) {
  struct Case {
    const char* file;
    // A part of the error text, not all of it: the file's name when loading fails, or the entry
    // point when the library opens without it.
    const char* says;
  };
  const Case cases[] = {
      {"libtarnwell-grpc-missing.so", "libtarnwell-grpc-missing.so"},
      // A library that loads but is not the module.
      {"libz.so.1", "has no entry point tarnwell_grpc_link"},
  };
  for (const auto& c : cases) {
    auto link = load_grpc_link(c.file);
    ASSERT_FALSE(link.has_value()) << c.file;
    EXPECT_NE(link.error().find(c.says), std::string::npos) << link.error();
  }
}

}  // namespace
}  // namespace tarnwell::communicator
