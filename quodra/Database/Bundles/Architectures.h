// The processor architectures of a bundle's executable, by name. Readers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/QDBundle.h>

namespace quodra {

struct Architecture {
  std::string_view name;
  ArchitectureFlag flag;
};

// In the order of preference of a bundle that states none.
inline constexpr Architecture kArchitectures[] = {
    {"x86_64", ArchitectureFlag::X86_64}, {"i386", ArchitectureFlag::I386},   {"ppc64", ArchitectureFlag::PPC64},
    {"ppc", ArchitectureFlag::PPC},       {"armv6", ArchitectureFlag::ARMv6}, {"armv7", ArchitectureFlag::ARMv7},
    {"arm64", ArchitectureFlag::ARM64},
};

// None for an unknown name.
ArchitectureFlags architectureNamed(std::string_view name);

// Best first. All three have nothing for a unit without a record.
std::optional<std::vector<std::string>> _QDBundleCopyArchitecturesAvailable(const QDDatabase& db, BundleUnit unit);
// Those that the processor can run and that do not ask for a later system.
std::optional<std::vector<std::string>> _QDBundleCopyArchitecturesValidOnCurrentSystem(
    const QDDatabase& db, BundleUnit unit, CPUType processor = _QDGetCPUType());
std::optional<std::string> _QDBundleCopyPreferredLaunchArchitecture(const QDDatabase& db, BundleUnit unit);
// The same from a record already found.
std::optional<std::string> preferredLaunchArchitecture(const QDDatabase& db, const QDBundleData& bundle);

}  // namespace quodra
