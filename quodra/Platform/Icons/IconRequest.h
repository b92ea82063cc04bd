// Which picture of which bundle is wanted. A plain value.
#pragma once

#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

struct IconRequest {
  std::optional<URL> resourceDirectoryURL{};  // Holds the icon files.
  std::optional<URL> boundContainerURL{};
  std::optional<URL> dataContainerURL{};
  std::optional<std::string> bundleIdentifier{};
  Value iconsDictionary{};                // As in the bundle's information property list, or absent.
  std::optional<std::string> cacheKey{};  // Tells the bundle's icons apart; the name of an alternate icon picks that.
  int variant = 0;
  unsigned options = 0;
};

}  // namespace quodra
