/*
 * Runs small shell scripts as the removal service and checks that the caller gets the service's
 * own error, or a distinct one when the service is missing, quits or hangs.
 */
#include <quodra/Platform/Installer/RemovalService.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

std::string script(std::string_view commands) { return putFile("Service", format("#!/bin/sh\n%@\n", commands), 0755); }

// The service is this very test, started again.
TEST(RemovalService, PassesOnTheAnswer) {
  // The variable is set only by the script below, so the second run answers and exits here instead
  // of starting yet another service.
  if (::getenv("IS_THE_SERVICE")) ::_exit(serveAppRemoval([]() -> Result<> { return fail(Errno::Busy); }));
  const std::string service =
      script(format("IS_THE_SERVICE=1 TMPDIR='%@' exec '%@' --gtest_filter='RemovalService.PassesOn*' >/dev/null",
                    putDirectory("tmp"), must(canonicalPath("/proc/self/exe"))));
  EXPECT_FAILS(runRemovalService(service, Seconds(60)), Errno::Busy);
}

TEST(RemovalService, OneThatIsMissingDiesOrHangsHoldsNobodyUp) {
  EXPECT_FAILS(runRemovalService(scratchPath("Missing"), Seconds(60)), Errno::NoSuchFile);
  EXPECT_FAILS(runRemovalService(script("exit 1"), Seconds(60)), PlatformError::ConnectionInvalidated);
  // With exec, sleep takes the place of the shell, so the process that was started is itself the
  // one that hangs.
  EXPECT_FAILS(runRemovalService(script("exec sleep 600"), Seconds(0.05)), Errno::TimedOut);
}

}  // namespace
}  // namespace quodra::test
