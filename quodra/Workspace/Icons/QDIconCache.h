// The reading side of the device's icon cache: a folder with one file for each icon. Any thread may use it.
#pragma once

#include <mutex>

#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Icons/IconRequest.h>

namespace quodra {

class _QDIconCache {
 public:
  // Without a URL, files are looked for in cacheFolderURL().
  explicit _QDIconCache(std::optional<URL> cacheURL = std::nullopt, std::optional<std::string> salt = std::nullopt);

  static std::string UUIDStringForString(std::string_view text);
  static const std::optional<URL>& cacheContainerURL();
  static const std::optional<URL>& cacheFolderURL();
  static const std::optional<URL>& iconCacheSystemVersionFileURL();
  // 1 for a display with the wide colour gamut, else 0.
  static int currentDisplayGamut();

  // What the names of all of a bundle's files begin with, and the name of one.
  std::string bundleCacheKeyPrefixForBundleIdentifier(const std::optional<std::string>& bundleIdentifier) const;
  std::string bundleCacheKeyForBundleIdentifier(const std::optional<std::string>& bundleIdentifier,
                                                const std::optional<std::string>& cacheKey, int variant,
                                                unsigned options) const;

  // The mapped file. When it is missing `generate` is to make it; what that returns is used if there is still none.
  std::optional<Data> iconDataForKey(std::string_view fileName, FunctionRef<std::optional<Data>()> generate) const;

  static constexpr bool initialized() { return false; }
  std::optional<std::string> cacheKeySalt() const;
  void setCacheKeySalt(std::optional<std::string> salt);
  std::optional<URL> cacheURL() const;
  void setCacheURL(std::optional<URL> url);

 private:
  std::optional<Data> mapFile(std::string_view fileName) const;

  mutable std::mutex _mutex;
  std::optional<URL> _cacheURL;
  std::optional<std::string> _cacheKeySalt;
};

}  // namespace quodra
