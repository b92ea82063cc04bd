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

std::optional<std::vector<std::string>> _QDBundleCopyArchitecturesAvailable(const QDDatabase& db, BundleUnit unit) {
  const QDBundleData* bundle = _QDBundleGet(db, unit);
  if (!bundle) return std::nullopt;
  if (bundle->_plistContentFlags.has(PlistContentFlag::ArchitecturePriority)) {
    const Value priority = plistValueForKey(db, bundle->plistRarities, "QDArchitecturePriority");
    if (priority.array()) return priority.strings();
  }
  std::vector<std::string> names;
  for (const Architecture& architecture : kArchitectures) {
    if (bundle->_archFlags.has(architecture.flag)) names.emplace_back(architecture.name);
  }
  return names;
}

std::optional<std::vector<std::string>> _QDBundleCopyArchitecturesValidOnCurrentSystem(const QDDatabase& db,
                                                                                       BundleUnit unit,
                                                                                       CPUType processor) {
  std::optional<std::vector<std::string>> names = _QDBundleCopyArchitecturesAvailable(db, unit);
  if (!names) return std::nullopt;
  const Value minimumVersions =
      plistValueForKey(db, _QDBundleGet(db, unit)->plistRarities, "QDMinimumSystemVersionByArchitecture");
  std::erase_if(*names, [&](const std::string& name) {
    return !architecturesRunBy(processor).has(architectureNamed(name)) ||
           _QDGetVersionForArchitecture(minimumVersions.entries(), name) > _QDVersionNumberGetCurrentSystemVersion();
  });
  return names;
}

std::optional<std::string> _QDBundleCopyPreferredLaunchArchitecture(const QDDatabase& db, BundleUnit unit) {
  const std::optional<std::vector<std::string>> names = _QDBundleCopyArchitecturesValidOnCurrentSystem(db, unit);
  return names && !names->empty() ? std::optional(names->front()) : std::nullopt;
}

}  // namespace quodra
