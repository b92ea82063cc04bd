/*
 * Checks the conversions between error numbers, status codes and Error objects in both directions.
 * Tables pair each input with its expected status and print the input when a case fails.
 */
#include <cerrno>

#include <quodra/Base/Status.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(Status, FromErrorNumbers) {
  // Numbers without a status of their own, such as 107 and 157, share -10810. A negative number
  // such as -43 is a status already and passes through, except -1, which means that errno holds
  // the number.
  const int cases[][2] = {{0, 0},        {2, -43},      {66, -47},  {125, -610},
                          {107, -10810}, {157, -10810}, {158, -36}, {-43, -43}};
  for (const auto& c : cases) EXPECT_EQ(_QDGetOSStatusFromPOSIXErrorCode(c[0]), Status{c[1]}) << c[0];

  // errno is in the kernel's numbering, and a failure that left none is still a failure.
  errno = ENOTEMPTY;
  EXPECT_EQ(_QDGetOSStatusFromPOSIXErrorCode(-1), Status::FileBusy);
  errno = 0;
  EXPECT_EQ(_QDGetOSStatusFromPOSIXErrorCode(-1), Status::IOError);
}

TEST(Status, FromErrors) {
  const Error foreign(ErrorDomain("Other"), 4097);
  // The outermost error that has a status wins, so NoRecord hides the full disk beneath it. If it
  // has none, the search goes down the chain, two levels in the case of NotPermitted. An error
  // that carries a code for success still becomes a failure.
  const std::pair<Error, Status> cases[] = {
      {makeError(Status::NoRecord).withUnderlying(makeError(Errno::NoSpace)), Status::NoRecord},
      {makeError(Errno::NoSpace), Status::DiskFull},
      {makeError(PlatformError::ConnectionInterrupted), Status::ServerCommunication},
      {makeError(PlatformError::FileNotFound), Status::FileNotFound},
      {foreign, Status::GenericFailure},
      {makeError(PlatformError::CoderCorrupt).withUnderlying(foreign.withUnderlying(makeError(Status::NotPermitted))),
       Status::NotPermitted},
      {makeError(Status::Success), Status::GenericFailure},
      {makeError(Errno{0}), Status::GenericFailure},
  };
  for (const auto& [error, status] : cases) EXPECT_EQ(_QDGetOSStatusFromHYError(error), status) << error;
}

TEST(Status, ToErrors) {
  EXPECT_OK(_QDGetHYErrorFromOSStatus(Status::Success));
  // 100002 is error number 2 added to 100000, and is turned back into that number.
  EXPECT_FAILS(_QDGetHYErrorFromOSStatus(Status{100002}), Errno::NoSuchFile);
  EXPECT_FAILS(_QDGetHYErrorFromOSStatus(Status{-3278}), Errno::NotImplemented);
  // -3278 above is still translated to an error number; its neighbour -3279 lies just outside that
  // range and stays a status.
  EXPECT_FAILS(_QDGetHYErrorFromOSStatus(Status{-3279}), Status{-3279});
}

}  // namespace
}  // namespace quodra
