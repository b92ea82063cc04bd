// What the tests of the registry under kills and load share: their settings and the checks of a whole registry.
#pragma once

#include <cstdlib>
#include <random>
#include <string>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/TWStore/TWStore.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Workspace/DaemonCalls.h>
#include <tests/Server/Installation/Installing.h>
#include <tests/Support/ProcessFigures.h>

namespace quodra::test {

// A whole number from the environment, for runs longer or shorter than the default.
inline int setting(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// The sanitizers make every process many times slower and larger.
#ifdef QD_TEST_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// QD_TEST_SEED replays a run; every run prints the seed that it used.
inline std::mt19937 seededRandomness() {
  const int given = setting("QD_TEST_SEED", 0);
  const auto seed = given ? static_cast<uint32_t>(given) : std::random_device{}();
  std::printf("QD_TEST_SEED=%u\n", seed);
  std::fflush(stdout);
  testing::Test::RecordProperty("seed", std::to_string(seed));
  return std::mt19937(seed);
}

// The installer and rebuilds both.
inline void becomeInstallerAndRebuilder() {
  Dictionary entitlements = installerEntitlements();
  entitlements.set(kQDUpdateDatabasesEntitlement, true);
  must(writeProfile(must(canonicalPath("/proc/self/exe")), {entitlements}));
  must(ProcessIdentity::reloadCurrent());
}

// ---- The registry and the installer's records

// Nothing when this process cannot reach the registry just now.
inline std::optional<bool> registersApplication(const std::string& identifier) {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  return _QDBundleFindWithInfo(*context, {.identifier = identifier}).has_value();
}

inline std::optional<bool> registersPlugin(const std::string& identifier) {
  const Result<QDContext> context = _QDContextInit();
  if (!context) return std::nullopt;
  return _QDPluginFindWithInfo(context->db(), {.identifier = identifier, .allowOverride = true}).has_value();
}

// Whether the installer's records hold the application itself, not only a placeholder of it.
inline bool installerHasApplication(const std::string& identifier) {
  const Result<Dictionary> record = readApplicationRecord(must(bundleContainerPath(identifier)));
  return record && !(*record)[itemKeys::kIsPlaceholder].isTrue();
}

inline std::string storePath() { return _QDDefaults::sharedInstance().databaseStoreFileURL()->path(); }

// The snapshot that this process maps, and the file that the daemon saved last.
inline testing::AssertionResult storesValidate() {
  const Result<QDContext> snapshot = _QDContextInit();
  if (!snapshot) return testing::AssertionFailure() << "no snapshot: " << snapshot.error().description();
  if (!_TWStoreValidate(snapshot->db().store(), {})) return testing::AssertionFailure() << "the snapshot is unsound";
  const Result<QDContext> file = _QDContextInitWithPath(storePath());
  if (!file) return testing::AssertionFailure() << "the store file does not open: " << file.error().description();
  if (!_TWStoreValidate(file->db().store(), {})) return testing::AssertionFailure() << "the store file is unsound";
  return testing::AssertionSuccess();
}

}  // namespace quodra::test
