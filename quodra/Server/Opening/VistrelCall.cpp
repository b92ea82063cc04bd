#include <atomic>

#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Platform/Launcher/Launcher.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Server/Opening/SchemeApproval.h>
#include <quodra/Server/Opening/VistrelCall.h>

namespace quodra {
namespace {

// The one answer of a bounded wait: the launcher's or the time limit's, whichever comes first. The handler, and the
// request and connection that it holds, go with that answer, while the other may still be on its way.
class BoundedAnswer {
 public:
  explicit BoundedAnswer(LaunchCallCompletion handler) : _handler(std::move(handler)) {}

  void answer(Result<> result) {
    if (_answered.exchange(true)) return;
    const LaunchCallCompletion handler = std::move(_handler);
    if (!result && result.is(Errno::TimedOut)) {
      QD_LOG_NOTICE(kDefaultLog, "application launch failed - timeout waiting for launch.");
    } else if (!result) {
      QD_LOG_NOTICE(kDefaultLog, "application launch failed - received error %@", result.error());
    }
    handler(result);
  }

 private:
  std::atomic<bool> _answered = false;
  LaunchCallCompletion _handler;
};

Result<> launched(const Result<pid_t>& started) {
  if (!started) return fail(started.error());
  return {};
}

}  // namespace

const Queue& _QDVistrelCall::vistrelQueue() {
  static const auto& queue = *new Queue(Queue::concurrent("QD Vistrel call queue"));
  return queue;
}

void _QDVistrelCall::setLaunchOptions(Dictionary options) {
  _launchOptions = std::move(options);
  _schemeIfNotFileURL.reset();
  const URL* payload = _launchOptions[kLaunchOptionPayloadURL].url();
  if (payload && !payload->isFileURL()) _schemeIfNotFileURL = payload->scheme();
}

std::string _QDVistrelCall::debugDescription() const {
  const long client = _clientParlonConnection ? _clientParlonConnection->peer().processID() : 0;
  return format("<%@ %p> { appID = %@, client = %li, blocking = %@ }", "_QDVistrelCall", this, _applicationIdentifier,
                client, _callCompletionHandlerWhenFullyComplete ? "yes" : "no");
}

void _QDVistrelCall::callWithCompletionHandler(LaunchCallCompletion handler) const {
  _QDAssertRunningInServer();
  if (!_schemeIfNotFileURL) return callVistrelWithCompletionHandler(std::move(handler));

  QD_ASSERT(_QDDatabaseGetAccessQueue()->isCurrent(), "A scheme must be approved on the database access queue");
  _QDSchemeApprovalFindWithCompletionHandler(
      _clientParlonConnection.get(), _applicationIdentifier, *_schemeIfNotFileURL,
      [call = *this, handler = std::move(handler)](Result<bool> approved) mutable {
        if (approved && *approved) return call.callVistrelWithCompletionHandler(std::move(handler));
        if (approved.is(Status::NeedsUserPrompt))
          return call.promptAndCallVistrelWithCompletionHandler(std::move(handler));
        handler(approved ? fail(Status::NotPermitted) : fail(approved.error()));
      });
}

void _QDVistrelCall::promptAndCallVistrelWithCompletionHandler(LaunchCallCompletion handler) const {
  if (!_callCompletionHandlerWhenFullyComplete) return lieWithCompletionHandler(std::move(handler));
  _QDSchemeApprovalFindWithCompletionHandler(
      _clientParlonConnection.get(), _applicationIdentifier, _schemeIfNotFileURL.value_or(""),
      [call = *this, handler = std::move(handler)](Result<bool> approved) mutable {
        if (approved && *approved) return call.callVistrelWithCompletionHandler(std::move(handler));
        handler(approved ? fail(Status::NotPermitted) : fail(approved.error()));
      });
}

// The user is being asked, which may take longer than the caller may wait: it hears of success at once.
void _QDVistrelCall::lieWithCompletionHandler(LaunchCallCompletion handler) const {
  _QDVistrelCall waiting = *this;
  waiting.setCallCompletionHandlerWhenFullyComplete(true);
  waiting.promptAndCallVistrelWithCompletionHandler([](Result<>) {});
  handler({});
}

// The wait never holds the calling queue: the launcher answers on the launch queue, and a bounded wait ends there too.
void _QDVistrelCall::callVistrelWithCompletionHandler(LaunchCallCompletion handler) const {
  std::optional<pid_t> client;
  if (_clientParlonConnection) client = _clientParlonConnection->peer().processID();

  if (_callCompletionHandlerWhenFullyComplete) {
    vistrelQueue().async([call = *this, client, handler = std::move(handler), transaction = Transaction()]() mutable {
      Launcher::shared().openApplication(
          call._applicationIdentifier, call._launchOptions, client,
          [handler = std::move(handler), transaction = std::move(transaction)](Result<pid_t> started) mutable {
            handler(launched(started));
            transaction.close();
          });
    });
    return;
  }

  auto answer = std::make_shared<BoundedAnswer>(std::move(handler));
  vistrelQueue().async([call = *this, client, answer, transaction = Transaction()]() mutable {
    Launcher::shared().openApplication(call._applicationIdentifier, call._launchOptions, client,
                                       [answer, transaction = std::move(transaction)](Result<pid_t> started) mutable {
                                         answer->answer(launched(started));
                                         transaction.close();
                                       });
  });
  vistrelQueue().after(kLaunchTimeLimit, [answer] { answer->answer(fail(Errno::TimedOut)); });
}

}  // namespace quodra
