#include <mutex>
#include <vector>

#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Bundles/VendorName.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Workspace/Messages.h>
#include <quodra/Workspace/Registration/InstallationIdentifiers.h>

namespace quodra {
namespace {

using News = Message<OneWay(std::string, std::string)>;

struct Told {
  const News* news;
  VendorApplication application;
};

void send(const Told& told) {
  _QDDDeviceIdentifierService.send(*told.news, told.application.vendorName, told.application.bundleIdentifier).ignore();
}

// Sends in the order told. With no batch and nothing waiting, the caller sends at once; anything told while a run is
// still waiting goes to the queue behind it, so that a clear never overtakes the generation it undoes.
class Teller {
 public:
  static Teller& shared() {
    static auto& teller = *new Teller;
    return teller;
  }

  void tell(Told told) {
    std::unique_lock lock(_mutex);
    if (_batches == 0 && _waiting == 0) {
      lock.unlock();
      return send(told);
    }
    if (_gathered.empty()) _gathered.reserve(kRun);  // Growing would allocate a few times a run.
    _gathered.push_back(std::move(told));
    if (_batches == 0 || _gathered.size() == kRun) handOver();
  }

  void beginBatch() {
    const std::lock_guard lock(_mutex);
    ++_batches;
  }

  void endBatch() {
    const std::lock_guard lock(_mutex);
    if (--_batches == 0) handOver();
  }

 private:
  // A run wakes the queue once, and holds a few kilobytes.
  static constexpr size_t kRun = 64;

  // With the mutex held.
  void handOver() {
    if (_gathered.empty()) return;
    _waiting += _gathered.size();
    _queue.async([this, run = std::exchange(_gathered, {})] {
      for (const Told& told : run) send(told);
      const std::lock_guard lock(_mutex);
      _waiting -= run.size();
    });
  }

  std::mutex _mutex;
  int _batches = 0;
  size_t _waiting = 0;  // Handed to the queue and not yet sent.
  std::vector<Told> _gathered;
  const Queue _queue = Queue::serial("com.zorvel.quodra.identifiernews");
};

void tellService(const News& news, const QDDatabase& db, BundleUnit unit) {
  const _QDDefaults& defaults = _QDDefaults::sharedInstance();
  if (!defaults.isServer() && !defaults.hasServer()) return;
  if (std::optional<VendorApplication> application = vendorApplication(db, unit))
    Teller::shared().tell({&news, std::move(*application)});
}

}  // namespace

std::optional<VendorApplication> vendorApplication(const QDDatabase& db, BundleUnit unit) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return std::nullopt;
  std::optional<std::string> vendorName = vendorNameForDeviceIdentifiers(db, *bundle);
  std::optional<std::string> identifier = copyString(db, bundle->exactIdentifier);
  if (!vendorName || !identifier) return std::nullopt;
  return VendorApplication{std::move(*vendorName), std::move(*identifier)};
}

void generateIdentifiersForInstallation(const QDContext& context, BundleUnit application) {
  tellService(messages::generateIdentifiers, context.db(), application);
}

void clearIdentifiersForUninstallation(const QDContext& context, BundleUnit application) {
  tellService(messages::clearIdentifiersForUninstallation, context.db(), application);
}

IdentifierNewsBatch::IdentifierNewsBatch() { Teller::shared().beginBatch(); }

IdentifierNewsBatch::~IdentifierNewsBatch() { Teller::shared().endBatch(); }

}  // namespace quodra
