#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/ServerAssertion.h>
#include <quodra/Base/Status.h>
#include <quodra/Platform/Installer/ItemQueries.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/Proxies/DiskUsage.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

using Usage = _QDDiskUsage::Usage;

constexpr std::string_view kDynamicKey = "dynamic";
constexpr std::string_view kOnDemandResourcesKey = "ODR";
constexpr std::string_view kSharedKey = "shared";

constexpr Seconds kInstallerTimeout{5};

std::optional<uint64_t> bytesIn(const Usage& usage, std::string_view key) {
  const auto entry = usage.find(key);
  return entry == usage.end() ? std::nullopt : std::optional(entry->second);
}

Result<Usage> usageFromStowlineForBundleIdentifier(const std::string& identifier) {
  static const auto& queue = *new Queue(Queue::serial("Stowline callout queue for disk usage"));
  const auto outcome = _QDDispatchWithTimeout<Usage>(
      kInstallerTimeout, queue, [identifier](const _QDDispatchWithTimeoutCompletion<Usage>& complete) {
        const Result<InstalledItemUsage> measured = StowlineCopyDiskUsageForQuodra(identifier);
        if (!measured)
          return complete(std::nullopt, makeError(WorkspaceError::InstallerFailed).withUnderlying(measured.error()));
        complete(
            Usage{{std::string(kDynamicKey), measured->dynamicBytes}, {std::string(kSharedKey), measured->sharedBytes}},
            std::nullopt);
      });
  if (std::optional<Usage> usage = outcome.result()) return std::move(*usage);
  return fail(*outcome.error());
}

}  // namespace

struct _QDDiskUsage::State {
  Usage known() const {
    const std::lock_guard lock(mutex);
    return usage;
  }

  std::optional<std::string> bundleIdentifier;
  std::optional<_QDBundleIDValidationToken> validationToken;
  mutable std::mutex mutex;  // For the usage; the rest never changes.
  Usage usage;
};

_QDDiskUsage::_QDDiskUsage(std::optional<std::string> bundleIdentifier, Usage alreadyKnownUsage,
                           std::optional<_QDBundleIDValidationToken> validationToken)
    : _state(std::make_shared<State>()) {
  _state->bundleIdentifier = std::move(bundleIdentifier);
  _state->usage = std::move(alreadyKnownUsage);
  _state->validationToken = std::move(validationToken);
}

// Read into the shared state where it lies.
_QDDiskUsage::_QDDiskUsage(Decoder& decoder) : _state(std::make_shared<State>()) {
  decoder.decodeInto("bundleIdentifier", _state->bundleIdentifier);
  decoder.decodeInto("knownUsage", _state->usage);
  decoder.decodeInto("validationToken", _state->validationToken);
}

void _QDDiskUsage::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("bundleIdentifier", _state->bundleIdentifier);
  encoder.encode("knownUsage", _state->known());
  encoder.encode("validationToken", _state->validationToken);
}

// A map is written as its keys and values in turn, so one of a single entry is written as that pair.
void _QDDiskUsage::encodeFields(Encoder& encoder, const std::optional<std::string>& bundleIdentifier,
                                std::optional<uint64_t> staticUsage,
                                const _QDBundleIDValidationToken* validationToken) {
  encoder.encode("bundleIdentifier", bundleIdentifier);
  if (staticUsage) {
    encoder.encode("knownUsage", std::tuple<std::string_view, uint64_t>(_QDDiskUsageStaticKey, *staticUsage));
  } else {
    encoder.encode("knownUsage", std::tuple<>());
  }
  encoder.encodeIfAny("validationToken", validationToken);
}

std::optional<uint64_t> _QDDiskUsage::staticUsage() const { return bytesIn(_state->known(), _QDDiskUsageStaticKey); }
std::optional<uint64_t> _QDDiskUsage::dynamicUsage() const { return fetched(kDynamicKey); }
std::optional<uint64_t> _QDDiskUsage::sharedUsage() const { return fetched(kSharedKey); }
std::optional<uint64_t> _QDDiskUsage::onDemandResourcesUsage() const { return fetched(kOnDemandResourcesKey); }

std::optional<uint64_t> _QDDiskUsage::fetched(std::string_view key) const {
  return _fetchWithParlonConnection(nullptr) ? bytesIn(_state->known(), key) : std::nullopt;
}

void _QDDiskUsage::removeAllCachedUsageValues() const {
  const std::lock_guard lock(_state->mutex);
  std::erase_if(_state->usage, [](const auto& entry) { return entry.first != _QDDiskUsageStaticKey; });
}

std::string _QDDiskUsage::debugDescription() const {
  Dictionary usage;
  for (const auto& [key, bytes] : _state->known()) usage.set(key, bytes);
  return format("<%@ %p> { %@ }", "_QDDiskUsage", this, usage);
}

const Queue& _QDDiskUsage::_serverQueue() {
  _QDAssertRunningInServer();
  static const auto& queue = *new Queue(Queue::concurrent("Disk usage population queue"));
  return queue;
}

Result<> _QDDiskUsage::_fetchWithParlonConnection(const Connection* peer) const {
  if (!_state->bundleIdentifier) return fail(Status::BadParameter);
  const Usage known = _state->known();
  if (known.contains(kDynamicKey) && known.contains(kOnDemandResourcesKey) && known.contains(kSharedKey)) return {};

  const Usage fresh =
      QD_TRY(_QDDefaults::sharedInstance().isServer() ? fetchServerSideWithConnection(peer) : fetchClientSide());
  const std::lock_guard lock(_state->mutex);
  for (const auto& [key, bytes] : fresh) _state->usage.insert_or_assign(key, bytes);
  return {};
}

Result<Usage> _QDDiskUsage::fetchServerSideWithConnection(const Connection* peer) const {
  if (_QDDefaults::sharedInstance().isInSyncBubble()) {
    QD_LOG_NOTICE(kDefaultLog, "cannot calculate disk usage per bundle in the sync bubble");
    return fail(WorkspaceError::InSyncBubble);
  }
  if (!_QDBundleIDValidationToken::isToken(_state->validationToken, _state->bundleIdentifier, peer))
    return fail(Status::NotPermitted);
  return usageFromStowlineForBundleIdentifier(*_state->bundleIdentifier);
}

Result<Usage> _QDDiskUsage::fetchClientSide() const {
  const Result<_QDDiskUsage> reply = _QDDReadService.call(messages::getDiskUsage, *this);
  if (reply) return reply->_state->known();
  QD_LOG_NOTICE(kDefaultLog, "Failed to get dynamic/ODR disk usage for app %@, error = %@", _state->bundleIdentifier,
                reply.error());
  return fail(reply.error());
}

}  // namespace quodra
