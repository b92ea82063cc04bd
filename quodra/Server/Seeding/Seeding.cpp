#include <set>

#include <quodra/Base/CrashMessage.h>
#include <quodra/Base/Logs.h>
#include <quodra/Database/CommitBatch.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/IconInvalidator.h>
#include <quodra/Database/Persistence/Load.h>
#include <quodra/Database/Persistence/SaveTimer.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Plugins/ExtensionPoints.h>
#include <quodra/Info/Reading/RegistrationData.h>
#include <quodra/Info/StepLog.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Server/Seeding/InstalledItem.h>
#include <quodra/Server/Seeding/Seeding.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>
#include <quodra/Workspace/Registration/InstallationIdentifiers.h>
#include <quodra/Workspace/Registration/InstallerItems.h>

namespace quodra {
namespace {

constexpr std::string_view kReplacePluginEntitlement = "com.zorvel.developer.replace-plugin";

// The identifiers of the plug-ins that those seen so far stand in for.
using ReplacedPlugins = std::set<std::string>;

// Each registration would wait for the icon cache to drop the bundle's icons. Seeding registers every bundle, so while
// this exists those requests are left out, and at its end all icons are dropped at once.
class IconInvalidationBatch {
 public:
  IconInvalidationBatch() {
    static constinit Filter filter;
    IconInvalidator::setShared(filter);
  }
  IconInvalidationBatch(const IconInvalidationBatch&) = delete;
  ~IconInvalidationBatch() {
    IconInvalidator::setShared(_QDIconCacheClient::invalidator());
    _QDIconCacheClient::sharedInstance().invalidateCacheEntriesForBundleIdentifier(std::nullopt);
  }

 private:
  // The choice of an alternate icon is not among what is dropped at the end.
  class Filter final : public IconInvalidator {
    void invalidateCacheEntriesForBundleIdentifier(const std::string& identifier, bool clearAlternateName,
                                                   const Dictionary* icons) override {
      if (!clearAlternateName) return;
      _QDIconCacheClient::invalidator().invalidateCacheEntriesForBundleIdentifier(identifier, true, icons);
    }
  };
};

// Seeding stores thousands of units in each table, so while it lasts the buckets of the store's identifier caches grow
// with room, which the save at its end packs away.
class FillingStore {
 public:
  FillingStore() { setFilling(true); }
  FillingStore(const FillingStore&) = delete;
  ~FillingStore() { setFilling(false); }

 private:
  static void setFilling(bool filling) {
    asDatabaseWriter([&] {
      if (const Result<QDContext> context = _QDContextInit()) TWStoreSetFilling(context->db().store(), filling);
    });
  }
};

void registerExtensionPoints(const InstalledItem& framework) {
  const std::optional<Bundle> bundle = Bundle::open(framework.url());
  if (!bundle) return;
  for (const auto& [identifier, info] : bundle->infoDictionary()["HYExtensionSDK"].entries()) {
    if (!info.dictionary()) continue;
    _QDSetCrashMessage(format("Quodra: registering extension point %@", identifier));
    _QDLogStepStart(LogStep::Register, identifier, "registering extension point");
    const Result<> registered = _QDRegisterExtensionPoint(nullptr, {}, identifier, info.entries());
    _QDLogStepFinished(LogStep::Register, registered.has_value(), identifier, "registered extension point");
  }
}

// The database was empty a moment ago, so it has no record of a plug-in whose identifier it has never seen.
InstalledItem::Record recordOf(const InstalledItem& plugin) {
  const Result<QDContext> context = _QDContextInit();
  const bool isNew = context && !_QDDatabaseGetStringForRBString(context->db(), plugin.identifier, Fold::No);
  return isNew ? InstalledItem::Record::IsNew : InstalledItem::Record::MayExist;
}

void registerPlugin(InstalledItem plugin, ReplacedPlugins& replaced) {
  if (const std::string* other = plugin.entries[itemKeys::kEntitlements][kReplacePluginEntitlement].string()) {
    replaced.insert(*other);
  }
  if (replaced.contains(plugin.identifier)) plugin.entries.set(itemKeys::kHasOverride, true);
  _QDSetCrashMessage(format("Quodra: registering extension %@", plugin.identifier));
  plugin.registerAsPlugin(recordOf(plugin)).ignore();
}

void registerApplication(const InstalledItem& item, std::string_view what) {
  _QDLogStepStart(LogStep::Register, item.identifier, "registering %@", what);
  const Result<> registered = registerApplicationWithDictionary(item.entries);
  _QDLogStepFinished(LogStep::Register, registered.has_value(), item.identifier, "registered %@", what);
}

void registerItem(InstalledItem item, ReplacedPlugins& replaced) {
  if (item.type == itemTypes::kFramework) {
    registerExtensionPoints(item);
  } else if (item.type == itemTypes::kPlugin) {
    registerPlugin(std::move(item), replaced);
  } else if (isApplicationItemType(item.type)) {
    registerApplication(item, "app bundle");
    if (const auto placeholder = item.parallelPlaceholder()) registerApplication(*placeholder, "parallel placeholder");
  }
  _QDClearCrashMessage();
}

}  // namespace

bool _QDServer_QDEnumerateAndRegisterAllBundles() {
  QD_ASSERT(!_QDDatabaseGetAccessQueue()->isCurrent(), "Cannot seed from the database's access queue.");
  const CommitBatch commits;
  const IconInvalidationBatch iconInvalidations;
  // A crash before the end seeds again at the next start, and its crash message names the bundle.
  const TransactionLogBatch steps;
  const FillingStore filling;
  // The service learns of each application soon after, in the same order.
  const IdentifierNewsBatch identifierNews;
  ReplacedPlugins replaced;
  bool isComplete = true;
  const auto registerEach = [&](const Result<Dictionary>& entries) {
    if (!entries) {
      isComplete = false;
      QD_LOG_NOTICE(kDefaultLog, "Stowline reported error %@ while enumerating bundles", entries.error());
    } else if (std::optional<InstalledItem> item = InstalledItem::from(*entries)) {
      asDatabaseWriter([&] { registerItem(std::move(*item), replaced); });
    }
  };
  RegistrationDataAhead ahead;
  const auto prepare = [&](const Bundle& bundle, const Dictionary& item) { ahead.prepare(bundle, item); };
  const Result<> listed = enumerateInstalledItemsToRegister(registerEach, prepare);
  if (!listed) QD_LOG_ERROR(kDefaultLog, "Fatal Stowline error, enumeration failed with error %@", listed.error());
  return listed && isComplete;
}

void beginSeeding() {
  _QDResetServer().ignore();  // The old database stays then, and is brought up to date.
  _QDServer_SetDatabaseIsSeeded(false);
}

void finishSeeding(bool isComplete) {
  _QDSetSeedingInProgress(false);
  const Result<QDContext> context = _QDContextInit();
  if (!context) return;
  _QDDatabaseSetIsSeeded(context->db(), true);
  _QDDatabaseSetIsSeedingIncomplete(context->db(), !isComplete);
  _QDDatabaseCommit();
  _QDSaveImmediately(SaveRequest::Database);
}

bool _QDServer_SetDatabaseIsSeeded(bool seeded) {
  _QDSetSeedingInProgress(!seeded);
  const Result<QDContext> context = _QDContextInit();
  if (!context || _QDDatabaseGetIsSeeded(context->db()) == seeded) return false;
  _QDDatabaseSetIsSeeded(context->db(), seeded);
  _QDDatabaseCommit();
  if (seeded) _QDArmSaveTimer(SaveRequest::Database);  // The saves that were held back are due.
  return true;
}

}  // namespace quodra
