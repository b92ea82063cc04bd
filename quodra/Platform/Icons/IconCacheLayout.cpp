#include <quodra/Platform/Crypto/NameBasedUUID.h>
#include <quodra/Platform/Device/Containers.h>
#include <quodra/Platform/Icons/IconCacheLayout.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra::iconCache {
namespace {

constexpr size_t kUUIDLength = 36;

std::string disguised(std::string_view text) { return nameBasedUUID(asBytes(text)).string(); }

}  // namespace

Result<std::string> containerPath() {
  return appendingPathComponent(QD_TRY(systemGroupContainerPath(kGroupIdentifier)), kCachesFolder);
}

Result<std::string> folderPath() { return appendingPathComponent(QD_TRY(containerPath()), kFolderName); }

std::string filePrefix(const std::optional<std::string>& bundleIdentifier, const std::optional<std::string>& salt) {
  return disguised(format("%@-%@", bundleIdentifier, salt));
}

std::string fileName(std::string_view prefix, const std::optional<std::string>& cacheKey, int variant,
                     unsigned options) {
  return format("%@-%@", prefix, disguised(format("%@[%d][%d]", cacheKey, variant, options & kDistinguishingOptions)));
}

bool isFileName(std::string_view name) {
  return name.size() == 2 * kUUIDLength + 1 && name[kUUIDLength] == '-' && UUID::parse(name.substr(0, kUUIDLength)) &&
         UUID::parse(name.substr(kUUIDLength + 1));
}

}  // namespace quodra::iconCache
