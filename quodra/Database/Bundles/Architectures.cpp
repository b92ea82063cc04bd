#include <quodra/Base/DictionaryValues.h>
#include <quodra/Database/Bundles/Architectures.h>
#include <quodra/Database/PropertyLists/QDPlist.h>

namespace quodra {
namespace {

ArchitectureFlags architecturesRunBy(CPUType processor) {
  switch (processor) {
    case CPUType::ARM: return ArchitectureFlag::ARMv6 | ArchitectureFlag::ARMv7;
    case CPUType::ARM64: return ArchitectureFlag::ARMv6 | ArchitectureFlag::ARMv7 | ArchitectureFlag::ARM64;
    case CPUType::X86_64: return ArchitectureFlag::I386 | ArchitectureFlag::X86_64;
    default: return {};
  }
}

}  // namespace

ArchitectureFlags architectureNamed(std::string_view name) {
  for (const Architecture& architecture : kArchitectures) {
    if (architecture.name == name) return architecture.flag;
  }
  return {};
}

namespace {

std::vector<std::string> architecturesAvailable(const QDDatabase& db, const QDBundleData& bundle) {
  if (bundle._plistContentFlags.has(PlistContentFlag::ArchitecturePriority)) {
    const Value priority = plistValueForKey(db, bundle.plistRarities, "QDArchitecturePriority");
    if (priority.array()) return priority.strings();
  }
  std::vector<std::string> names;
  for (const Architecture& architecture : kArchitectures) {
    if (bundle._archFlags.has(architecture.flag)) names.emplace_back(architecture.name);
  }
  return names;
}

std::vector<std::string> architecturesValidOnCurrentSystem(const QDDatabase& db, const QDBundleData& bundle,
                                                           CPUType processor) {
  std::vector<std::string> names = architecturesAvailable(db, bundle);
  const Value minimumVersions = plistValueForKey(db, bundle.plistRarities, "QDMinimumSystemVersionByArchitecture");
  std::erase_if(names, [&](const std::string& name) {
    return !architecturesRunBy(processor).has(architectureNamed(name)) ||
           _QDGetVersionForArchitecture(minimumVersions.entries(), name) > _QDVersionNumberGetCurrentSystemVersion();
  });
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> _QDBundleCopyArchitecturesAvailable(const QDDatabase& db, BundleUnit unit) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return std::nullopt;
  return architecturesAvailable(db, *bundle);
}

std::optional<std::vector<std::string>> _QDBundleCopyArchitecturesValidOnCurrentSystem(const QDDatabase& db,
                                                                                       BundleUnit unit,
                                                                                       CPUType processor) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return std::nullopt;
  return architecturesValidOnCurrentSystem(db, *bundle, processor);
}

std::optional<std::string> _QDBundleCopyPreferredLaunchArchitecture(const QDDatabase& db, BundleUnit unit) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  return bundle ? preferredLaunchArchitecture(db, *bundle) : std::nullopt;
}

std::optional<std::string> preferredLaunchArchitecture(const QDDatabase& db, const QDBundleData& bundle) {
  std::vector<std::string> names = architecturesValidOnCurrentSystem(db, bundle, _QDGetCPUType());
  return names.empty() ? std::nullopt : std::optional(std::move(names.front()));
}

}  // namespace quodra
