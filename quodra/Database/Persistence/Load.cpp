#include <quodra/Base/Bundles/BundleUtilities.h>
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Messages.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Persistence/Markers.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Platform/Core/ScopeExit.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Process/CurrentProcess.h>

namespace quodra {
namespace {

using SharedDatabase = std::shared_ptr<QDDatabase>;

constexpr std::string_view kSystemApplicationsDirectory = "/System/Library/Tarrow/";
constexpr std::string_view kCoreTypesBundle = "/System/Library/Tarrow/DeviceMorvane.bundle";

// Nothing on a device that gives the registry no container.
const std::optional<FSNode>& storeNode() {
  static const auto& node = *new std::optional<FSNode>([]() -> std::optional<FSNode> {
    const auto url = _QDDefaults::sharedInstance().databaseStoreFileURL();
    return url ? FSNode::createWithURL(*url).ok() : std::nullopt;
  }());
  return node;
}

Result<SharedDatabase> openStore(std::optional<FSNode> node, uid_t user, std::shared_ptr<_TWStore> store) {
  auto db = _QDDatabaseCreate(std::move(node), user, std::move(store));
  if (!db) QD_LOG_ERROR(kDefaultLog, "Quodra: _QDDatabaseCreate failed with error %d", statusOf(db));
  return db;
}

Result<SharedDatabase> createEmptyDatabase(std::optional<FSNode> node) {
  auto store = _QDCreateEmptyStore();
  if (store) return openStore(std::move(node), effectiveUserID(), std::move(*store));
  QD_LOG_ERROR(kDefaultLog, "Quodra: _QDCreateEmptyStore failed with error %d", statusOf(store));
  return fail(store.error());
}

// Loading checks only the image's header. What would not pass a save must not become the database, or no save would
// ever succeed again.
Result<SharedDatabase> loadStoreFile() {
  if (!storeNode()) return fail(Status::NoValue);
  SharedDatabase db = QD_TRY(openStoreFile(*storeNode(), effectiveUserID()));
  if (!_TWStoreValidate(db->store(), TWStoreValidation::CheckUnits)) return fail(Status::ValidationFailed);
  return db;
}

void registerHiddenBundle(QDContext& context, const URL& url, RegistrationOptions options) {
  if (!Registrar::shared()) return;
  const Dictionary installation{{"ApplicationType", "Hidden"}};
  const Result<BundleUnit> unit = FSNode::createWithURL(url).and_then([&](const FSNode& node) {
    return Registrar::shared()->findOrRegisterBundleNode(context, node, options, &installation);
  });
  if (!unit) QD_LOG_ERROR(kDefaultLog, "Error %ld registering path %s", statusOf(unit), url.path());
}

// The database is in no session yet, so it gets a context of its own.
void cleanDatabase(const SharedDatabase& db) {
  refreshAllContainers(*db);

  QDContext context(db);
  RegistrationOptions options = RegistrationOption::InProcess;
  options.set(RegistrationOption::Force, !_QDDatabaseGetIsSeeded(*db));
  registerHiddenBundle(context, URL::file(devicePath(kCoreTypesBundle), true),
                       options | RegistrationOption::SystemLibrary);
  for (const Bundle& bundle :
       XRBBundleCreateBundlesFromDirectory(URL::file(devicePath(kSystemApplicationsDirectory)), "app")) {
    registerHiddenBundle(context, bundle.url(), options);
  }

  // No daemon will come to seed it.
  if (_QDDatabaseGetNoServerLock()) _QDDatabaseSetIsSeeded(*db, true);
}

}  // namespace

Result<SharedDatabase> openStoreFile(const FSNode& node, uid_t user) {
  auto store = _TWStoreCreateWithURL(node.URL());
  if (store) return openStore(node, user, std::move(*store));
  // No file is how every device starts.
  const LogLevel level = statusOf(store) == Status::FileNotFound ? LogLevel::Notice : LogLevel::Error;
  QD_LOG_AT(level, kDefaultLog, "Quodra: _TWStoreCreateWithURL failed with error %{public}@", store.error());
  QD_LOG_AT(level, kDefaultLog, "Quodra: _QDCreateStoreWithFileContents Failed with error %d", statusOf(store));
  return fail(statusOf(store));
}

Result<SharedDatabase> _QDDatabaseCreateFromPersistentStore(Clean clean) {
  const std::optional<URL> recoveryFile = _QDDefaults::sharedInstance().dbRecoveryFileURL();
  const ScopeExit finish([&] {
    if (recoveryFile) _QDDatabaseDeleteRecoveryFile(*recoveryFile);
  });

  Result<SharedDatabase> db = fail(Status::NoValue);
  if (recoveryFile && !_QDDatabaseRecoveryFileExists(*recoveryFile)) {
    // Without the file a load that crashes is tried again at the next start; the failure has been logged.
    (void)_QDDatabaseCreateRecoveryFile(*recoveryFile);
    db = loadStoreFile();
  }
  if (!db) db = createEmptyDatabase(storeNode());
  if (!db) {
    QD_LOG_ERROR(kDefaultLog, "Quodra: _QDDatabaseCreateFromPersistentStore Failed with error %d", Status::NoValue);
    return fail(Status::NoValue);
  }
  if (clean == Clean::Yes) cleanDatabase(*db);
  return db;
}

Result<SharedDatabase> _QDDatabaseCreateCleanForTesting() {
  SharedDatabase db = QD_TRY(createEmptyDatabase(std::nullopt));
  db->impl().changeStamp.reset();
  cleanDatabase(db);
  return db;
}

Result<> _QDResetServer() {
  if (isDaemonClient()) return _QDDModifyService.call(messages::resetServerStore);

  SharedDatabase db = QD_TRY(createEmptyDatabase(storeNode()));
  cleanDatabase(db);
  _QDSetLocalDatabase(std::move(db));
  if (_QDDefaults::sharedInstance().isServer()) _QDDatabaseCommit();
  return {};
}

}  // namespace quodra
