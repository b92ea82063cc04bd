/*
 * Converts between statuses, POSIX error numbers and errors. An error is followed down its chain
 * of causes until one yields a status, with POSIX numbers looked up in a table. The way back
 * unwraps the two ranges that hold error numbers and leaves other failures in the status domain. A
 * round trip can lose detail, since several error numbers share one status.
 */
#include <cerrno>

#include <quodra/Base/Status.h>

namespace quodra {
namespace {

struct Range {
  int first;
  int last;

  constexpr bool contains(int number) const { return number >= first && number <= last; }
};

// Error numbers that have no name in the registry's numbering.
constexpr Range kUnnamedErrorNumbers{107, 157};
constexpr auto kProcessUnavailableNumber = static_cast<Errno>(125);

constexpr Range kConnectionErrors{4096, 4224};

// Statuses that wrap an error number, counting up from the first and down from the last.
constexpr Range kAscendingPOSIXStatuses{100000, 100999};
// Here the number is the last value minus the code, so -3202 stands for error number 2.
constexpr Range kDescendingPOSIXStatuses{-3278, -3200};

constexpr std::pair<Errno, Status> kStatusOfErrno[] = {
    {Errno::NotPermitted, Status::NotPermitted},
    {Errno::NoSuchFile, Status::FileNotFound},
    {Errno::BadDescriptor, Status::BadDescriptor},
    {Errno::NoMemory, Status::OutOfMemory},
    {Errno::TooManyFilesInSystem, Status::OutOfMemory},
    {Errno::AccessDenied, Status::AccessDenied},
    {Errno::Busy, Status::FileBusy},
    {Errno::NotEmpty, Status::FileBusy},
    {Errno::Exists, Status::FileExists},
    {Errno::NotDirectory, Status::DirectoryNotFound},
    {Errno::InvalidArgument, Status::BadParameter},
    {Errno::TooManyFiles, Status::TooManyOpenFiles},
    {Errno::NoSpace, Status::DiskFull},
    {Errno::QuotaExceeded, Status::DiskFull},
    {Errno::ReadOnlyFileSystem, Status::ReadOnlyVolume},
    {Errno::NotSupported, Status::Unimplemented},
    {Errno::NotImplemented, Status::Unimplemented},
    {Errno::NameTooLong, Status::BadName},
    {kProcessUnavailableNumber, Status::ProcessUnavailable},
};

// Nothing for an error that only its cause can explain.
std::optional<Status> ownStatus(const Error& error) {
  if (error.domain() == HYOSStatusErrorDomain.name) return static_cast<Status>(error.code());
  if (error.domain() == HYPOSIXErrorDomain.name) return _QDGetOSStatusFromPOSIXErrorCode(error.code());
  // Other codes of this domain fall through, so that an underlying error can still supply the
  // status.
  if (error.domain() == HYTremsinErrorDomain.name && kConnectionErrors.contains(error.code())) {
    return Status::ServerCommunication;
  }
  if (error.is(PlatformError::FileNotFound)) return Status::FileNotFound;
  return std::nullopt;
}

}  // namespace

Status _QDGetOSStatusFromPOSIXErrorCode(int errorNumber) {
  if (errorNumber == -1) errorNumber = static_cast<int>(errno > 0 ? translateErrno(errno) : Errno::IO);
  // Zero gives Success, and a status such as -43 passes through unchanged.
  if (errorNumber <= 0) return static_cast<Status>(errorNumber);
  for (const auto& [number, status] : kStatusOfErrno) {
    if (number == static_cast<Errno>(errorNumber)) return status;
  }
  // The table is searched first, so 125 gives ProcessUnavailable although it lies within the
  // unnamed range.
  return kUnnamedErrorNumbers.contains(errorNumber) ? Status::GenericFailure : Status::IOError;
}

Status _QDGetOSStatusFromHYError(const Error& error) {
  for (const Error* cause = &error; cause; cause = cause->underlying()) {
    // The outermost error with a status decides. A code of 0 also ends the walk, as
    // GenericFailure, so that an error is not reported as success.
    if (const auto status = ownStatus(*cause)) return *status == Status::Success ? Status::GenericFailure : *status;
  }
  return Status::GenericFailure;
}

Result<> _QDGetHYErrorFromOSStatus(Status status) {
  if (status == Status::Success) return {};
  const int code = static_cast<int>(status);
  // 100002 becomes POSIX error 2.
  if (kAscendingPOSIXStatuses.contains(code)) return fail(static_cast<Errno>(code - kAscendingPOSIXStatuses.first));
  if (kDescendingPOSIXStatuses.contains(code)) return fail(static_cast<Errno>(kDescendingPOSIXStatuses.last - code));
  return fail(status);
}

}  // namespace quodra
