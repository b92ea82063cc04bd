#include <map>

#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Server/Progress/InstallProgressService.h>
#include <quodra/Server/Seeding/RebuildAnnouncement.h>
#include <quodra/Workspace/PlugIns/QDKavletProxy.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>

namespace quodra {
namespace {

ApplicationProxies allApplications() {
  return resultsOfQuery<QDApplicationProxy>(_QDBundleProxiesOfTypeQuery::queryWithType(QDBundleType::Any))
      .value_or(ApplicationProxies());
}

void announcePlugins(std::string_view name) {
  _QDInstallProgressService::sharedInstance().sendNotificationForPlugins(
      name, resultsOfQuery<QDKavletProxy>(QDPlugInQuery::pluginQuery()).value_or(KavletProxies()));
}

void announce(ObserverNotification notification, const ApplicationProxies& applications) {
  if (applications.empty()) return;
  for (const auto& application : applications) application->kavletPlugins();  // They travel with the proxy.
  _QDInstallProgressService::sharedInstance().sendNotificationForAppProxies(notification, applications, false);
}

class ApplicationIndex {
 public:
  explicit ApplicationIndex(const ApplicationProxies& applications) {
    for (const auto& application : applications) _byHash.emplace(application->hash(), application.get());
  }

  // An application and its parallel placeholder are equal, so of those two the one of the same kind is taken.
  const QDApplicationProxy* counterpartOf(const QDApplicationProxy& application) const {
    const QDApplicationProxy* found = nullptr;
    for (auto [entry, end] = _byHash.equal_range(application.hash()); entry != end; ++entry) {
      const QDApplicationProxy& other = *entry->second;
      if (other.isEqual(application) && (!found || other.isPlaceholder() == application.isPlaceholder()))
        found = &other;
    }
    return found;
  }

 private:
  std::multimap<size_t, const QDApplicationProxy*> _byHash;
};

}  // namespace

ApplicationProxies announceRebuildWillBegin() {
  announcePlugins(kPluginsWillBeRemovedNotification);
  return allApplications();
}

void announceRebuildDidEnd(const ApplicationProxies& before) {
  const ApplicationProxies after = allApplications();
  announcePlugins(kPluginsRegisteredNotification);

  const ApplicationIndex oldIndex(before);
  ApplicationProxies installed;
  for (const auto& application : after) {
    const QDApplicationProxy* old = oldIndex.counterpartOf(*application);
    if (old && old->bundleModTime() == application->bundleModTime()) continue;
    if (old && application->isPlaceholder() && !old->isPlaceholder()) {
      announce(ObserverNotification::InstallsDidStart, {application});
    } else {
      installed.push_back(application);
    }
  }
  announce(ObserverNotification::DidInstall, installed);

  const ApplicationIndex newIndex(after);
  ApplicationProxies removed = before;
  std::erase_if(removed, [&](const auto& application) { return newIndex.counterpartOf(*application); });
  announce(ObserverNotification::DidUninstall, removed);
}

}  // namespace quodra
