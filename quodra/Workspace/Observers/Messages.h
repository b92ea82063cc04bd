// What the workspace and the daemon's install-progress service say to each other, and what the daemon posts for all.
#pragma once

#include <quodra/Platform/Messages/Message.h>
#include <quodra/Workspace/ObserverNotification.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>
#include <quodra/Workspace/Progress/InstallProgress.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {
namespace messages {

// ---- To the service: QDInstallProgressProtocol

inline constexpr Message<OneWay()> addObserver{"addObserver"};
inline constexpr Message<OneWay()> removeObserver{"removeObserver"};
inline constexpr Message<OneWay(std::shared_ptr<QDApplicationProxy>, QDInstallPhase, std::string)>
    createInstallProgressForApplication{"createInstallProgressForApplication:withPhase:andPublishingString:"};
inline constexpr Message<OneWay(std::string, QDInstallState)> installationEndedForApplication{
    "installationEndedForApplication:withState:"};
inline constexpr Message<bool(std::string)> installationFailedForApplication{"installationFailedForApplication:reply:"};
inline constexpr Message<OneWay(ObserverNotification, ApplicationProxies, bool)> sendNotification{
    "sendNotification:forApplications:withPlugins:"};
inline constexpr Message<std::string(std::string)> _qdPing{"_qdPing:reply:"};

// ---- To an observing process: QDInternalWorkspaceObserverProtocol

using AboutApplications = Message<OneWay(ApplicationProxies)>;
using AboutPlugins = Message<OneWay(KavletProxies)>;

inline constexpr AboutApplications applicationInstallsDidStart{"applicationInstallsDidStart:"};
// Carries bundle identifiers.
inline constexpr Message<OneWay(std::vector<std::string>)> applicationInstallsDidChange{
    "applicationInstallsDidChange:"};
inline constexpr AboutApplications applicationInstallsDidUpdateIcon{"applicationInstallsDidUpdateIcon:"};
inline constexpr AboutApplications applicationsWillInstall{"applicationsWillInstall:"};
inline constexpr AboutApplications applicationsDidInstall{"applicationsDidInstall:"};
inline constexpr AboutPlugins pluginsDidInstall{"pluginsDidInstall:"};
inline constexpr AboutApplications applicationsDidFailToInstall{"applicationsDidFailToInstall:"};
inline constexpr AboutApplications applicationsWillUninstall{"applicationsWillUninstall:"};
inline constexpr AboutPlugins pluginsWillUninstall{"pluginsWillUninstall:"};
inline constexpr AboutApplications applicationsDidUninstall{"applicationsDidUninstall:"};
inline constexpr AboutPlugins pluginsDidUninstall{"pluginsDidUninstall:"};
inline constexpr AboutApplications applicationsDidFailToUninstall{"applicationsDidFailToUninstall:"};
inline constexpr Message<OneWay(ApplicationProxies, ApplicationProxies)> applicationInstallsArePrioritized{
    "applicationInstallsArePrioritized:arePaused:"};
inline constexpr AboutApplications applicationInstallsDidPause{"applicationInstallsDidPause:"};
inline constexpr AboutApplications applicationInstallsDidResume{"applicationInstallsDidResume:"};
inline constexpr AboutApplications applicationInstallsDidCancel{"applicationInstallsDidCancel:"};
inline constexpr AboutApplications applicationInstallsDidPrioritize{"applicationInstallsDidPrioritize:"};
inline constexpr AboutApplications applicationStateDidChange{"applicationStateDidChange:"};
inline constexpr AboutApplications applicationIconDidChange{"applicationIconDidChange:"};
inline constexpr Message<OneWay(bool)> networkUsageChanged{"networkUsageChanged:"};

}  // namespace messages

// ---- Distributed notifications

// These four list bundle identifiers.
inline constexpr std::string_view kInstallsCancelledNotification = "com.qdinstallprogress.appcontrols.cancel";
inline constexpr std::string_view kInstallsPausedNotification = "com.qdinstallprogress.appcontrols.pause";
inline constexpr std::string_view kInstallsPrioritizedNotification = "com.qdinstallprogress.appcontrols.prioritize";
inline constexpr std::string_view kInstallsResumedNotification = "com.qdinstallprogress.appcontrols.resume";
inline constexpr std::string_view kApplicationProxiesListKey = "QDApplicationProxiesList";

inline constexpr std::string_view kNetworkUsageChangedNotification = "com.qdinstallprogress.networkusagechanged";
inline constexpr std::string_view kUsingNetworkKey = "usingNetwork";

}  // namespace quodra
