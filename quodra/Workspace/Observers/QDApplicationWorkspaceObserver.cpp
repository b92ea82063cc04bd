#include <quodra/Base/Logs.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {
namespace {

using Observer = QDApplicationWorkspaceObserver;

void logCall(std::string_view callback, const ApplicationProxies& applications) {
  QD_LOG_DEBUG(kInstallationLog, "QDApplicationWorkspaceObserver %@ %@", callback, applications);
}

}  // namespace

Observer::QDApplicationWorkspaceObserver() : _uuid(UUID::random()) {}

Observer::QDApplicationWorkspaceObserver(Decoder& decoder) {
  const Value coded = decoder.decodeOrDefault<Value>("uuid");
  if (const UUID* uuid = coded.uuid()) _uuid = *uuid;
}

void Observer::encodeWithCoder(Encoder& encoder) const { encoder.encode("uuid", _uuid); }

void Observer::applicationInstallsDidStart(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationInstallsDidChange(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationInstallsDidUpdateIcon(const ApplicationProxies& applications) {
  logCall(__func__, applications);
}
void Observer::applicationInstallsDidPause(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationInstallsDidResume(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationInstallsDidCancel(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationInstallsDidPrioritize(const ApplicationProxies& applications) {
  logCall(__func__, applications);
}
void Observer::applicationsWillInstall(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationsDidInstall(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationsDidFailToInstall(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationsWillUninstall(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationsDidUninstall(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationsDidFailToUninstall(const ApplicationProxies& applications) {
  logCall(__func__, applications);
}
void Observer::applicationStateDidChange(const ApplicationProxies& applications) { logCall(__func__, applications); }
void Observer::applicationIconDidChange(const ApplicationProxies& applications) { logCall(__func__, applications); }

void Observer::applicationInstallsArePrioritized(const ApplicationProxies& prioritized,
                                                 const ApplicationProxies& paused) {
  QD_LOG_DEBUG(kInstallationLog, "Currently %d prioritized installs: %@", prioritized.size(), prioritized);
  QD_LOG_DEBUG(kInstallationLog, "Currently %d paused installs: %@", paused.size(), paused);
}

void Observer::networkUsageChanged(bool usingNetwork) {
  QD_LOG_DEBUG(kInstallationLog, "QDApplicationWorkspaceObserver networkUsageChanged to %s",
               usingNetwork ? "YES" : "NO");
}

}  // namespace quodra
