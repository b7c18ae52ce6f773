#include "communicator/grpc_runtime.hpp"

#include <grpc/support/log.h>
#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace tarnwell::communicator {
namespace {

TEST(GrpcRuntime, SendsGrpcDiagnosticsToTheLogInsteadOfStandardError) {
  testing::LogCapture log;
  ensure_grpc_runtime();
  ::testing::internal::CaptureStderr();
  gpr_log(GPR_ERROR, "broken %d", 7);
  gpr_log(GPR_INFO, "note");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(log.contains(" ERROR grpc] broken 7\n")) << log.text();
  EXPECT_TRUE(log.contains(" INFO  grpc] note\n")) << log.text();
}

}  // namespace
}  // namespace tarnwell::communicator
