// What the daemon's tests ask of the registry, as a client that maps the database.
#pragma once

#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

inline BundleBuilder app(std::string_view name) { return BundleBuilder::application(name); }

inline BundleBuilder appWithPlugin(std::string_view name) {
  return app(name).plugin(BundleBuilder::plugin("Share", "com.example.sharing"));
}

inline QDApplicationWorkspace& workspace() { return QDApplicationWorkspace::defaultWorkspace(); }

template <class Proxy>
std::vector<std::string> identifiersOf(const std::vector<std::shared_ptr<Proxy>>& proxies) {
  std::vector<std::string> identifiers;
  for (const auto& proxy : proxies) identifiers.push_back(proxy->bundleIdentifier().value());
  return identifiers;
}

// A child that counts as the bundle's executable.
inline ChildOptions runningFrom(const BuiltBundle& bundle) {
  return {.executable = appendingPathComponent(bundle.path, deletingPathExtension(lastPathComponent(bundle.path)))};
}

inline ChildOptions sandboxedSystemProgram() {
  return {.profile = Profile{.isPlatformBinary = true, .sandbox = Sandbox{}}};
}

inline bool isRegistered(std::string_view identifier, BundleLookupOptions options = {}) {
  return _QDBundleFindWithInfo(must(_QDContextInit()), {.identifier = identifier, .options = options}).has_value();
}

inline bool hasPlaceholder(std::string_view identifier) {
  return isRegistered(identifier, BundleLookupOption::Placeholders);
}

inline std::optional<QDPluginData> pluginRecord(std::string_view identifier) {
  const QDContext context = must(_QDContextInit());
  const Result<PluginUnit> unit =
      _QDPluginFindWithInfo(context.db(), {.identifier = identifier, .allowOverride = true});
  return unit ? copyPlugin(context.db(), *unit) : std::nullopt;
}

// Each seeding makes a new one.
inline UUID databaseIdentity() { return _QDDatabaseGetCacheGUID(must(_QDContextInit()).db()); }

}  // namespace quodra::test
