#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Messages/ServiceSocket.h>
#include <quodra/Platform/Process/KernelRecords.h>
#include <quodra/Platform/Process/UserAccess.h>
#include <quodra/Platform/Values/Path.h>

// An address holds some hundred bytes, so sockets are never named to the kernel by their paths, but by way of a
// descriptor: "/proc/self/fd/7".

namespace quodra {
namespace {

constexpr std::string_view kSocketDirectory = "/var/run/services";
constexpr mode_t kSocketMode = 0666;

// Names that begin with a dot are for the locks and for sockets in the making.
Result<> checkName(std::string_view name) {
  if (isSinglePathComponent(name) && !name.starts_with('.')) return {};
  return fail(Errno::InvalidArgument, format("\"%@\" cannot be the name of a service.", name));
}

Result<FileDescriptor> openPath(const std::string& path) { return openAt(AT_FDCWD, path, O_PATH); }

// `attach` is bind() or connect().
Result<FileDescriptor> makeSocket(int type, const std::string& shortPath, int attach(int, const sockaddr*, socklen_t)) {
  sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
  shortPath.copy(address.sun_path, sizeof address.sun_path - 1);
  FileDescriptor socket(::socket(AF_UNIX, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket || attach(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return failWithErrno();
  }
  return socket;
}

}  // namespace

Result<ServiceSocket> ServiceSocket::bind(std::string_view name, int type) {
  QD_TRY(checkName(name));
  const std::string directory = QD_TRY(makeDeviceDirectory(kSocketDirectory));
  auto lock = FileLock::tryAcquire(format("%@/.%@.lock", directory, name));
  if (lock.is(Errno::TryAgain)) {
    return fail(Errno::Busy, format("The service %@ is already running on the device at %@.", name, deviceRoot()));
  }
  if (!lock) return fail(lock.error());

  // The socket gets its name last, so a client finds either the stale one or one that is ready.
  const FileDescriptor handle = QD_TRY(openPath(directory));
  const std::string draft = format("%@/.%d.new", descriptorPath(handle.get()), ::gettid());
  removeFile(draft).ignore();
  FileDescriptor socket = QD_TRY(makeSocket(type, draft, ::bind));
  if (::listen(socket.get(), SOMAXCONN) != 0) return failWithErrno();
  QD_TRY(setFileMode(draft, kSocketMode));
  QD_TRY(renameFile(draft, appendingPathComponent(directory, name)));
  return ServiceSocket(std::move(*lock), std::move(socket));
}

Result<FileDescriptor> ServiceSocket::connect(std::string_view name, int type) {
  QD_TRY(checkName(name));
  const FileDescriptor handle = QD_TRY(openPath(appendingPathComponent(devicePath(kSocketDirectory), name)));
  FileDescriptor socket = QD_TRY(makeSocket(type, descriptorPath(handle.get()), ::connect));
  if (!isTrustedUser(QD_TRY(peerOfSocket(socket.get())).credentials.user)) return fail(Errno::NotPermitted);
  return socket;
}

Result<FileDescriptor> ServiceSocket::accept() const {
  FileDescriptor socket(::accept4(_socket.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (!socket) return failWithErrno();
  return socket;
}

}  // namespace quodra
