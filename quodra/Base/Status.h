// The registry's status codes, and their conversion to and from errors and POSIX error numbers. Any thread.
#pragma once

#include <cstdint>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>

namespace quodra {

// The numbers cross process boundaries and reach clients, so they never change.
enum class Status : int32_t {
  Success = 0,

  // General failures and failures of the file system.
  Unimplemented = -4,
  DiskFull = -34,
  VolumeNotMounted = -35,
  IOError = -36,
  BadName = -37,
  OutOfMemory = -41,
  TooManyOpenFiles = -42,
  FileNotFound = -43,
  FileBusy = -47,
  FileExists = -48,
  BadParameter = -50,
  BadDescriptor = -51,
  NotPermitted = -54,
  ReadOnlyVolume = -61,
  NoTemporaryMemory = -108,
  DirectoryNotFound = -120,
  ProcessUnavailable = -610,
  ShortAttributeRead = -1304,
  AliasUnreadable = -1401,
  NotADirectory = -1407,
  AliasMismatch = -1420,
  NeedsUserPrompt = -2026,  // Opening goes on only after the user has been asked.
  BadPath = -2110,
  AccessDenied = -5000,
  NotInTestRig = -5500,

  // The store engine.
  NameNotAllowed = -9490,
  ValidationFailed = -9491,
  OutOfBounds = -9492,
  OutOfSpace = -9493,
  TableExists = -9494,
  CollectionNotNeeded = -9495,
  BadData = -9496,
  InvalidRange = -9497,
  UnitNotFound = -9498,  // Also a missing table.
  NotFound = -9499,

  // The registry.
  ExecutableOfBundle = -10654,  // The node is a bundle's executable; the answer is about that bundle.
  NotCached = -10655,
  SandboxDenied = -10659,
  AttributeNotFound = -10662,
  GenericFailure = -10810,
  NotRegistrable = -10811,
  NoValue = -10813,   // Also a process that has no database.
  NoRecord = -10814,  // Also no handler.
  DeclarationMissing = -10815,
  BadRecord = -10817,            // Also a bad header or schema.
  RegistrationRefused = -10819,  // Also an extension point that is not registered.
  ServerCommunication = -10822,  // Also registration info of another version.

  // The keychain.
  DuplicateItem = -25299,
  ItemNotFound = -25300,
};

// An error of the status-code domain. `fail(status)` and `error.is(status)` go through this.
inline Error makeError(Status status) { return {HYOSStatusErrorDomain, static_cast<int>(status)}; }

// Converts a number of the registry's POSIX numbering. -1 stands for the thread's `errno` and never gives success;
// anything lower is a status already.
QD_EXPORT Status _QDGetOSStatusFromPOSIXErrorCode(int errorNumber);

// The status that best describes the error, or else its nearest underlying error. Never success.
QD_EXPORT Status _QDGetOSStatusFromHYError(const Error& error);

// Success, or the status of the result's error.
template <typename T>
Status statusOf(const Result<T>& result) {
  return result ? Status::Success : _QDGetOSStatusFromHYError(result.error());
}

// Success, or the error that the status stands for: a POSIX error for the two ranges that wrap error numbers.
QD_EXPORT Result<> _QDGetHYErrorFromOSStatus(Status status);

}  // namespace quodra
