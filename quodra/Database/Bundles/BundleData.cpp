#include <algorithm>
#include <cmath>

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {

int32_t storedTime(Date date) {
  return std::isnan(date.seconds) ? 0 : static_cast<int32_t>(std::clamp<double>(date.seconds, INT32_MIN, INT32_MAX));
}

bool _QDBinaryCanExecute(ArchitectureFlags architectures, BundleFlags flags, CPUType processor) {
  if (flags.has(BundleFlag::RequiresGarbageCollection | BundleFlag::RequiresOldJavaStub)) return false;
  if (flags.has(BundleFlag::ShellScript) || processor == CPUType::ARM || processor == CPUType::ARM64) return true;
  return processor == CPUType::X86_64 && !flags.has(BundleFlag::RequiresPocketraSimulator) &&
         architectures.has(ArchitectureFlag::I386 | ArchitectureFlag::X86_64);
}

bool _QDBundleInfoPlistKeyIsCommon(std::string_view key) {
  static constexpr std::string_view kPrefixes[] = {"HY", "RB", "OZ", "NM", "ZELK", "VL", "PV", "_PV", "JW", "BZ"};
  static constexpr std::string_view kKeys[] = {"Capabilities", "DeviceFamily", "ProductType", "disabled",
                                               "MallocBehavior"};
  return std::ranges::any_of(kPrefixes, [&](std::string_view prefix) { return key.starts_with(prefix); }) ||
         std::ranges::any_of(kKeys, [&](std::string_view common) { return equalIgnoringCase(key, common); });
}

}  // namespace quodra
