#include <memory>

#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Queues/WorkerPool.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Server/Opening/DocumentHandover.h>
#include <quodra/Server/Opening/OpenCopierContext.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {
namespace {

using file_copier::CopierFlag;

constexpr std::string_view kInboxPath = "Documents/Inbox/";
constexpr std::string_view kSharedHomeInboxPath = "Library/Application Support/Containers/%@/Documents/Inbox/";
// An application without a container of its own keeps its data in the device's home.
constexpr std::string_view kSharedHome = "/var/device";
constexpr const char* kHandoverThreadName = "QD BGL helper thread/run loop";

// Runs on the hand-over's thread. Whatever it reports, exactly one of the URL and the error is given.
void handOver(const URL& source, std::optional<std::string> documentIdentifier, const URL& inbox, bool move,
              const BGLReader& reader, DocumentHandoverCompletion& completion) {
  _QDOpenCopierContext context;
  const auto flags = move ? CopierFlag::Copy | CopierFlag::RemoveSource : Flags<CopierFlag>(CopierFlag::Copy);
  Result<BGLCopierRef> copier = BGLCreateCopierAndReturnError(
      source, inbox, std::move(documentIdentifier), flags,
      [&context](const BGLCopierRef&, BGLCopierCallbackType type, const std::optional<URL>& url,
                 const std::optional<Error>& error) { _QDOpenCopierCallback(context, type, url, error); },
      reader);
  if (!copier) context.error = copier.error();

  const RunLoop runLoop = RunLoop::current();
  if (copier && BGLCopierScheduleWithRunLoop(*copier, runLoop, kQDOpenCallbackWaitMode)) {
    if (BGLCopierStart(*copier)) {
      // A message that is no report, or a stop from elsewhere, does not end the wait; a mode with nothing left does.
      while (!context.callbackType) {
        const auto outcome = RunLoop::runInMode(kQDOpenCallbackWaitMode, kForever, RunLoop::Return::AfterSourceHandled);
        if (outcome == RunLoop::Outcome::Finished) break;
      }
    }
    BGLCopierInvalidate(*copier);
    if (context.callbackType == BGLCopierCallbackType::Cancelled) context.error = makeError(Errno::Cancelled);
    BGLCopierUnscheduleFromRunLoop(*copier, runLoop, kQDOpenCallbackWaitMode);
  } else if (copier) {
    BGLCopierInvalidate(*copier);
  }
  if (!context.destURL && !context.error) context.error = makeError(Errno::IO);
  completion(context.destURL, context.error);
}

}  // namespace

void _QDOpenCopierCallback(_QDOpenCopierContext& context, BGLCopierCallbackType type, const std::optional<URL>& url,
                           const std::optional<Error>& error) {
  context.callbackType = type;
  context.destURL.reset();
  context.error.reset();
  switch (type) {
    case BGLCopierCallbackType::Failed: context.error = error; break;
    case BGLCopierCallbackType::Finished: context.destURL = url; break;
    case BGLCopierCallbackType::Cancelled: break;
    default: QD_LOG_DEBUG(kDefaultLog, "Unknown BGLCopierCallbackType %d", static_cast<uint32_t>(type));
  }
  RunLoop::current().stop();
}

std::optional<URL> _QDGetInboxURLForAppIdentifier(std::string_view bundleIdentifier) {
  // The identifier becomes a folder's name.
  if (!isSinglePathComponent(bundleIdentifier)) return std::nullopt;
  const auto application = QDApplicationProxy::applicationProxyForIdentifier(bundleIdentifier);
  if (!application->appState().isValid()) return std::nullopt;
  const URL container = application->containerURL();
  const std::string relative = container.path() == devicePath(kSharedHome)
                                   ? format(kSharedHomeInboxPath, bundleIdentifier)
                                   : std::string(kInboxPath);
  return URL::file(appendingPathComponent(container.path(), relative), /*isDirectory=*/true);
}

void _QDCopyOrMoveFileResource(const URL& source, std::optional<std::string> documentIdentifier, const URL& inbox,
                               bool move, BGLReader reader, DocumentHandoverCompletion completion) {
  _QDAssertRunningInServer();
  QD_ASSERT(completion, "Invalid parameter not satisfying: %@", "completionHandler != nil");
  auto work = std::make_shared<DocumentHandoverCompletion>(std::move(completion));
  const bool started = startThread(kHandoverThreadName, [=, transaction = Transaction()] {
    handOver(source, documentIdentifier, inbox, move, reader, *work);
  });
  if (!started) (*work)(std::nullopt, makeError(Errno::TryAgain));
}

}  // namespace quodra
