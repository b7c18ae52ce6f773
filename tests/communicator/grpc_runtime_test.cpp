/*
 * Checks that once ensure_grpc_runtime has run, gRPC's own messages go to the log under the target
 * grpc, subject to the filter, and nothing reaches standard error.
 */
#include "communicator/grpc_runtime.hpp"

#include <grpc/support/log.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace tarnwell::communicator {
namespace {

TEST(GrpcRuntime, SendsGrpcDiagnosticsToTheLogInsteadOfStandardError) {
  testing::LogCapture log("grpc=debug");
  ensure_grpc_runtime();
  ::testing::internal::CaptureStderr();
  gpr_log(GPR_ERROR, "broken %d", 7);
  gpr_log(GPR_INFO, "note");
  gpr_log(GPR_DEBUG, "detail");
  // Reading the captured text also ends the capture, so each CaptureStderr needs this call.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(log.contains(" ERROR grpc] broken 7\n")) << log.text();
  EXPECT_TRUE(log.contains(" INFO  grpc] note\n")) << log.text();
  EXPECT_TRUE(log.contains(" DEBUG grpc] detail\n")) << log.text();
}

TEST(GrpcRuntime, WritesOnlyGrpcErrorsAtTheDefaultFilter) {
  // The filter names no grpc target, yet errors must still come through while info and debug
  // messages are dropped.
  testing::LogCapture log("tarnwell=trace");
  ensure_grpc_runtime();
  ::testing::internal::CaptureStderr();
  gpr_log(GPR_INFO, "grpc epoll fd: %d", 4);
  gpr_log(GPR_DEBUG, "detail");
  gpr_log(GPR_ERROR, "broken");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log.text().find("epoll"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("detail"), std::string::npos) << log.text();
  EXPECT_TRUE(log.contains(" ERROR grpc] broken\n")) << log.text();
}

}  // namespace
}  // namespace tarnwell::communicator
