// What the kernel says about processes. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <quodra/Platform/Process/AuditToken.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra {

struct SocketPeer {
  pid_t processID;
  Credentials credentials;  // As they were when it connected.
};

Result<SocketPeer> peerOfSocket(int socket);

// Whether the socket's peer has ended, so that its id may by now be another's. False where the kernel cannot tell.
bool peerOfSocketHasEnded(int socket);

struct ProcessRecord {
  AuditToken token;
  Credentials credentials;
  std::optional<std::string> executable;  // Where it lies, or lay before it was removed.
  // The kernel follows renames, so `executable` says where the file lay when the process started only while neither it
  // nor a folder on its way that the process's user could rename has been renamed since. Where file times cannot tell,
  // a file born a moment before the start counts as made for the process, not moved.
  bool executableMayHaveMoved = false;
};

// Nothing for a process that has ended or is hidden from this one. An error means that it could not be found out.
Result<std::optional<ProcessRecord>> readProcessRecord(pid_t processID);

// A text that is new each time the system starts.
Result<std::string> bootIdentifier();

}  // namespace quodra
