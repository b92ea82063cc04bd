// The daemon's one way of asking the launcher to open an application: which one, with what options, for which peer,
// and whether to wait until the launch is fully complete or at most ten seconds. Only the daemon makes calls; a call is
// configured on one thread and then started once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Messages/Connection.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/Time.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// How long a call that does not wait for full completion waits for the launcher.
inline constexpr Seconds kLaunchTimeLimit{10.0};

using LaunchCallCompletion = UniqueFunction<void(Result<>)>;

class _QDVistrelCall {
 public:
  const std::string& applicationIdentifier() const { return _applicationIdentifier; }
  void setApplicationIdentifier(std::string identifier) { _applicationIdentifier = std::move(identifier); }

  const Dictionary& launchOptions() const { return _launchOptions; }
  // Also notes the scheme of the payload URL, when that is not a file URL.
  void setLaunchOptions(Dictionary options);

  const std::shared_ptr<Connection>& clientParlonConnection() const { return _clientParlonConnection; }
  void setClientParlonConnection(std::shared_ptr<Connection> connection) {
    _clientParlonConnection = std::move(connection);
  }

  bool callCompletionHandlerWhenFullyComplete() const { return _callCompletionHandlerWhenFullyComplete; }
  void setCallCompletionHandlerWhenFullyComplete(bool wait) { _callCompletionHandlerWhenFullyComplete = wait; }

  // Calls the handler exactly once, from the launch queue or the caller's thread, and never blocks the caller. A call
  // with a payload URL other than a file's must start on the database access queue, where schemes are approved.
  void callWithCompletionHandler(LaunchCallCompletion handler) const;

  std::string debugDescription() const;

  static const Queue& vistrelQueue();

 private:
  void callVistrelWithCompletionHandler(LaunchCallCompletion handler) const;
  void promptAndCallVistrelWithCompletionHandler(LaunchCallCompletion handler) const;
  void lieWithCompletionHandler(LaunchCallCompletion handler) const;

  std::optional<std::string> _schemeIfNotFileURL;
  bool _callCompletionHandlerWhenFullyComplete = false;
  Dictionary _launchOptions;
  std::string _applicationIdentifier;
  std::shared_ptr<Connection> _clientParlonConnection;
};

}  // namespace quodra
