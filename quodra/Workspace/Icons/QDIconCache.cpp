/*
 * Names the files of the icon cache and reads them. A file name is made from the bundle, the salt
 * and the icon's details, and iconDataForKey maps that file, has it generated when it is missing
 * and then looks again. The folder and the salt can change while other threads read, so both are
 * reached only through accessors that lock and copy. The device's own paths and display fact are
 * instead worked out once for the process.
 */
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Crypto/NameBasedUUID.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Files/MappedFile.h>
#include <quodra/Platform/Icons/IconCacheLayout.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Workspace/Icons/QDIconCache.h>

namespace quodra {
namespace {

std::optional<URL> directoryURL(const Result<std::string>& path) {
  return path ? std::optional(URL::file(*path, true)) : std::nullopt;
}

std::optional<URL> fileIn(const std::optional<URL>& folder, std::string_view name) {
  return folder ? std::optional(folder->appendingPathComponent(name)) : std::nullopt;
}

}  // namespace

_QDIconCache::_QDIconCache(std::optional<URL> cacheURL, std::optional<std::string> salt)
    : _cacheURL(std::move(cacheURL)), _cacheKeySalt(std::move(salt)) {}

// The UUID is derived from the bytes of the text, so equal texts give equal strings in every
// process.
std::string _QDIconCache::UUIDStringForString(std::string_view text) { return nameBasedUUID(asBytes(text)).string(); }

const std::optional<URL>& _QDIconCache::cacheContainerURL() {
  // Made at the first call and never destroyed, so the reference stays good even while the process
  // exits. A failure is kept as well: if the path cannot be had the first time, it is not asked
  // for again.
  static const auto& url = *new auto(directoryURL(iconCache::containerPath()));
  return url;
}

const std::optional<URL>& _QDIconCache::cacheFolderURL() {
  static const auto& url = *new auto(directoryURL(iconCache::folderPath()));
  return url;
}

const std::optional<URL>& _QDIconCache::iconCacheSystemVersionFileURL() {
  // Calls cacheFolderURL() while it is being set up, so the folder is ready whichever of the two
  // is asked for first.
  static const auto& url = *new auto(fileIn(cacheFolderURL(), iconCache::kSystemVersionFileName));
  return url;
}

int _QDIconCache::currentDisplayGamut() {
  // Kept from the first call on, so a later change of display does not show.
  static const int gamut = deviceFact(kWideGamutDisplayFact).isTrue();
  return gamut;
}

std::string _QDIconCache::bundleCacheKeyPrefixForBundleIdentifier(
    const std::optional<std::string>& bundleIdentifier) const {
  // Reads the salt at the time of the call: a name made before setCacheKeySalt may differ from one
  // made after it for the same bundle.
  return iconCache::filePrefix(bundleIdentifier, cacheKeySalt());
}

std::string _QDIconCache::bundleCacheKeyForBundleIdentifier(const std::optional<std::string>& bundleIdentifier,
                                                            const std::optional<std::string>& cacheKey, int variant,
                                                            unsigned options) const {
  return iconCache::fileName(bundleCacheKeyPrefixForBundleIdentifier(bundleIdentifier), cacheKey, variant, options);
}

// No lock is held while `generate` runs, so it may use this object. Two threads that miss the same
// file may both run it.
std::optional<Data> _QDIconCache::iconDataForKey(std::string_view fileName,
                                                 FunctionRef<std::optional<Data>()> generate) const {
  if (auto cached = mapFile(fileName)) return cached;

  QD_LOG_NOTICE(kIconsLog, "Failed to find icon for %@ in the cache, calling out to generate it", fileName);
  std::optional<Data> generated = generate();
  // The file is preferred even if `generate` returned data, and it is also used if `generate`
  // returned nothing but the file is there by now.
  if (auto cached = mapFile(fileName)) {
    QD_LOG_NOTICE(kIconsLog, "Got data from new cache entry for icon %@", fileName);
    return cached;
  }
  QD_LOG_NOTICE(kIconsLog,
                "Failed to read icon for from disk after calling qddiconservice, using returned data blob for %@",
                fileName);
  return generated;
}

// The service replaces and removes files but never changes one, so a mapping stays good.
std::optional<Data> _QDIconCache::mapFile(std::string_view fileName) const {
  std::optional<URL> folder = cacheURL();
  if (!folder) folder = cacheFolderURL();
  // With no folder at all every look is a miss, and iconDataForKey lives on what `generate`
  // returns.
  if (!folder) return std::nullopt;

  Result<MappedFile> file = MappedFile::open(appendingPathComponent(folder->path(), fileName));
  if (!file) return std::nullopt;
  // The Data shares ownership of the mapping, which keeps the bytes mapped for as long as the Data
  // needs them. They are taken after the move, from the mapping that lasts.
  const auto mapping = std::make_shared<const MappedFile>(std::move(*file));
  return Data(mapping->bytes(), mapping);
}

// Returns a copy, since a reference would be read after the lock is gone.
std::optional<std::string> _QDIconCache::cacheKeySalt() const {
  const std::lock_guard lock(_mutex);
  return _cacheKeySalt;
}

void _QDIconCache::setCacheKeySalt(std::optional<std::string> salt) {
  const std::lock_guard lock(_mutex);
  _cacheKeySalt = std::move(salt);
}

std::optional<URL> _QDIconCache::cacheURL() const {
  const std::lock_guard lock(_mutex);
  return _cacheURL;
}

// The URL and the salt are set under separate locks, so a reader in between can see the new one of
// one and the old one of the other.
void _QDIconCache::setCacheURL(std::optional<URL> url) {
  const std::lock_guard lock(_mutex);
  _cacheURL = std::move(url);
}

}  // namespace quodra
