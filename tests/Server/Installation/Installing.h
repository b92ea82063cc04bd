// What the tests of installing share: the rights that it takes, and observing it.
#pragma once

#include <quodra/Base/Entitlements.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Workspace/Observers/ObserverConnection.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <tests/Server/Registry.h>
#include <tests/Support/RecordingObserver.h>

namespace quodra::test {

using Strings = std::vector<std::string>;

inline const std::string kNotes = "com.example.notes";

inline std::shared_ptr<QDApplicationProxy> installed(std::string_view identifier) {
  return QDApplicationProxy::applicationProxyForIdentifier(identifier, false);
}

inline std::shared_ptr<QDApplicationProxy> placeholder(std::string_view identifier) {
  return QDApplicationProxy::applicationProxyForIdentifier(identifier, true);
}

inline Dictionary installerEntitlements() {
  using namespace installerRights;
  return {
      {kAllowedInstallerSPIEntitlement, Array{kInstall, kUninstall, kUpdateStoreMetadata, kUpdatePlaceholderMetadata}}};
}

// Before the test's first message to the daemon.
inline void becomeInstaller() {
  must(writeProfile(must(canonicalPath("/proc/self/exe")), {installerEntitlements()}));
  must(ProcessIdentity::reloadCurrent());
}

inline Dictionary named(std::string_view identifier, Dictionary options = {}) {
  options.set("RBBundleIdentifier", identifier);
  return options;
}

inline Dictionary asPlaceholder(std::string_view identifier) {
  return named(identifier, {{QDPackageTypeKey, QDPackageTypePlaceholder}});
}

// Returns once the daemon knows of the observer. Plug-ins are heard of by another road, in an order of their own.
inline std::shared_ptr<RecordingObserver> observe(ObserverCallbacks callbacks = kApplicationCallbacks) {
  const auto observer = RecordingObserver::add(callbacks.without(ObserverCallback::InstallsDidChange |
                                                                 ObserverCallback::InstallsArePrioritized |
                                                                 ObserverCallback::NetworkUsageChanged));
  ObserverConnection::shared().ping();
  return observer;
}

// Waits for the next lines.
inline Strings heard(const std::shared_ptr<RecordingObserver>& observer, size_t count) {
  Strings lines;
  while (lines.size() < count) lines.push_back(observer->next());
  return lines;
}

}  // namespace quodra::test
