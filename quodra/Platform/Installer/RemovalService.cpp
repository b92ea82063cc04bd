/*
 * Runs both sides of a one-request conversation over a socket pair. runRemovalService spawns the
 * program with one end and asks on the other, while serveAppRemoval, inside that program, answers
 * and waits for the hang-up. The connection name, the message and the descriptor number are shared
 * by both sides and change together.
 */
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>

#include <quodra/Platform/Installer/RemovalService.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Process/Subprocess.h>
#include <quodra/Platform/Queues/Semaphore.h>

namespace quodra {
namespace {

// QDAppRemovalServiceProtocol
constexpr Message<void()> removeAppWithReply{"removeAppWithReply:"};

constexpr int kServiceDescriptor = 3;
constexpr char kConnectionName[] = "appremoval";

Result<> askForRemoval(FileDescriptor socket, Seconds timeout) {
  const std::shared_ptr<Connection> connection = QD_TRY(Connection::overSocket(kConnectionName, std::move(socket)));
  return connection->callWithTimeout(timeout, removeAppWithReply);
}

}  // namespace

int serveAppRemoval(std::function<Result<>()> removeApp) {
  const Semaphore finished;
  const auto connection =
      Connection::overSocket(kConnectionName, FileDescriptor(kServiceDescriptor),
                             Interface<>().on(removeAppWithReply, std::move(removeApp)), [=] { finished.signal(); });
  if (!connection) return EXIT_FAILURE;
  finished.wait();
  return EXIT_SUCCESS;
}

Result<> runRemovalService(const std::string& executable, Seconds timeout) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return failWithErrno();
  FileDescriptor ours(ends[0]);
  FileDescriptor theirs(ends[1]);
  Subprocess service = QD_TRY(Subprocess::spawn({.executable = executable, .descriptors = {theirs.get()}}));
  // From here on only the service holds the far end, so its exit shows on our socket.
  theirs = {};

  // Kept rather than passed on with QD_TRY, so that a failure or a timeout still reaches the kill
  // and the wait below.
  Result<> answer = askForRemoval(std::move(ours), timeout);
  service.signal(SIGKILL);
  service.wait();
  return answer;
}

}  // namespace quodra
