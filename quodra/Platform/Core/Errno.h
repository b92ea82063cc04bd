// POSIX error numbers as they appear in an Error. They are the registry's numbering, which callers and peers compare
// with, and differ from the kernel's above 34 (and at 11).
#pragma once

#include <string>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

enum class Errno : int {
  NotPermitted = 1,
  NoSuchFile = 2,
  NoSuchProcess = 3,
  Interrupted = 4,
  IO = 5,
  DeviceNotConfigured = 6,
  ArgumentListTooLong = 7,
  NotExecutable = 8,
  BadDescriptor = 9,
  NoChild = 10,
  Deadlock = 11,
  NoMemory = 12,
  AccessDenied = 13,
  BadAddress = 14,
  NotBlockDevice = 15,
  Busy = 16,
  Exists = 17,
  CrossDevice = 18,
  NoDevice = 19,
  NotDirectory = 20,
  IsDirectory = 21,
  InvalidArgument = 22,
  TooManyFilesInSystem = 23,
  TooManyFiles = 24,
  NotTerminal = 25,
  TextFileBusy = 26,
  FileTooLarge = 27,
  NoSpace = 28,
  IllegalSeek = 29,
  ReadOnlyFileSystem = 30,
  TooManyLinks = 31,
  BrokenPipe = 32,
  OutOfDomain = 33,
  OutOfRange = 34,
  TryAgain = 35,
  NotSupported = 45,
  NotConnected = 57,
  TimedOut = 60,
  LinkLoop = 62,
  NameTooLong = 63,
  NotEmpty = 66,
  QuotaExceeded = 69,
  NotImplemented = 78,
  Cancelled = 89,
  NoAttribute = 93,
};

// Translates one of the kernel's error numbers. One that has no counterpart becomes Errno::IO.
QD_EXPORT Errno translateErrno(int kernelNumber);

// The system's sentence for the error, such as "No such file or directory".
QD_EXPORT std::string describeErrno(Errno number);

}  // namespace quodra
