#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Device/StandardDirectories.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

struct Placement {
  StandardDirectory directory;
  std::string_view relativePath;
  uint32_t domains;
};

constexpr uint32_t kAllDomains = kUserDomain | kLocalDomain | kSystemDomain;

constexpr Placement kPlacements[] = {
    {StandardDirectory::Applications, "Applications", kUserDomain | kLocalDomain},
    {StandardDirectory::Library, "Library", kAllDomains},
    {StandardDirectory::Documents, "Documents", kUserDomain},
    {StandardDirectory::Caches, "Library/Caches", kAllDomains},
    {StandardDirectory::ApplicationSupport, "Library/Application Support", kUserDomain | kLocalDomain},
};

std::optional<std::string> baseOfFirstDomain(uint32_t domains) {
  if (domains & kUserDomain) {
    if (auto home = userDirectory()) return *std::move(home);
  }
  if (domains & kLocalDomain) return deviceRoot();
  if (domains & kSystemDomain) return devicePath("/System");
  return std::nullopt;
}

}  // namespace

std::optional<std::string> standardDirectoryPath(StandardDirectory directory, uint32_t domains) {
  for (const Placement& placement : kPlacements) {
    if (placement.directory != directory) continue;
    if (const auto base = baseOfFirstDomain(domains & placement.domains)) {
      return appendingPathComponent(*base, placement.relativePath);
    }
  }
  return std::nullopt;
}

}  // namespace quodra
