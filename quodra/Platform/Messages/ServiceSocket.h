// Named Unix sockets under the device root, for a root of any length. Every socket made here is non-blocking and
// closed on exec. Any thread may call anything here.
#pragma once

#include <sys/socket.h>

#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Files/FileLock.h>

namespace quodra {

// A listening socket that any user can connect to. It holds its name until it is destroyed or the process ends.
class ServiceSocket {
 public:
  // Takes the place of a socket that a dead process left behind. A name that is in use is Errno::Busy.
  static Result<ServiceSocket> bind(std::string_view name, int type = SOCK_STREAM);

  // Fails at once when nobody listens, and with Errno::NotPermitted when the listener is not a trusted user's.
  static Result<FileDescriptor> connect(std::string_view name, int type = SOCK_STREAM);

  int descriptor() const { return _socket.get(); }

  // Errno::TryAgain when no client is waiting.
  Result<FileDescriptor> accept() const;

 private:
  ServiceSocket(FileLock lock, FileDescriptor socket) : _lock(std::move(lock)), _socket(std::move(socket)) {}

  FileLock _lock;
  FileDescriptor _socket;
};

}  // namespace quodra
