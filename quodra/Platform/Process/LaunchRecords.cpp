/*
 * Keeps a symbolic link for each recorded process: its name tells the run, its target is the
 * executable. A look-up holds a shared lock on the folder while it reads. A launcher holds the
 * exclusive lock through the LaunchRecords object, which is why add() can list, delete and create
 * links without locking again.
 */
#include <sys/file.h>

#include <cstdlib>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Process/KernelRecords.h>
#include <quodra/Platform/Process/LaunchRecords.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kDirectory = "/var/run/launched";

Result<FileDescriptor> lockDirectory(int operation) {
  FileDescriptor directory = QD_TRY(openDirectory(devicePath(kDirectory)));
  QD_TRY(checkedCall([&] { return ::flock(directory.get(), operation); }));
  return directory;
}

std::string pathOf(std::string_view name) { return appendingPathComponent(devicePath(kDirectory), name); }

// Ids and start times come round again after a restart, so the name holds the boot's identifier as well.
Result<std::string> recordName(const AuditToken& process) {
  // Process 412 with version 9000 gives "412.9000." followed by the boot identifier.
  return format("%u.%u.%@", process.processID, process.processIDVersion, QD_TRY(bootIdentifier()));
}

// Empty when there is no such process.
Result<std::string> recordName(pid_t processID) {
  const auto process = QD_TRY(readProcessRecord(processID));
  return process ? recordName(process->token) : std::string();
}

}  // namespace

Result<std::optional<std::string>> LaunchRecords::executableOf(const AuditToken& process) {
  const auto lock = lockDirectory(LOCK_SH);
  // Without the folder nothing has been recorded; other errors go to the caller, so they are not
  // mistaken for "no record".
  if (lock.is(Errno::NoSuchFile)) return std::optional<std::string>();
  QD_TRY(lock.status());
  const std::string name = QD_TRY(recordName(process));
  return readSymbolicLink(pathOf(name)).ok();
}

Result<LaunchRecords> LaunchRecords::lock() {
  QD_TRY(makeDeviceDirectory(kDirectory, kPrivateDirectoryMode));
  return LaunchRecords(QD_TRY(lockDirectory(LOCK_EX)));
}

Result<> LaunchRecords::add(pid_t processID, const std::string& executable) const {
  const auto names = QD_TRY(listDirectory(devicePath(kDirectory)));
  for (const std::string& name : names) {
    // atoi() stops at the first dot, so a name starting "412.9000." asks about process 412. An
    // ended process gives an empty name and a reused id another version, and both remove the link;
    // a failed query keeps it.
    const auto current = recordName(std::atoi(name.c_str()));
    if (current && *current != name) removeFile(pathOf(name)).ignore();
  }
  const std::string name = QD_TRY(recordName(processID));
  if (name.empty()) return fail(Errno::NoSuchProcess);
  return makeSymbolicLink(executable, pathOf(name));
}

}  // namespace quodra
