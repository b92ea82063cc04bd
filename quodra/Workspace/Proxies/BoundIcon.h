// Where a proxy's icon comes from. For the proxy classes and their queries.
#pragma once

#include <quodra/Platform/Values/URL.h>
#include <quodra/Workspace/PropertyLists/LazyPropertyList.h>

namespace quodra {

class QDBundleProxy;

inline constexpr std::string_view QDDefaultIconName = "RBBundlePrimaryIcon";

// A bundle is bound to itself, and a document to the application that opens it.
struct BoundIcon {
  std::optional<URL> containerURL{};
  std::optional<URL> dataContainerURL{};
  std::optional<URL> resourcesDirectoryURL{};
  SharedLazyPropertyList iconsDictionary{};
  std::optional<std::string> cacheKey{};
  std::vector<std::string> fileNames{};
  // For a document, the application that declares its type and may have an icon for it.
  std::shared_ptr<const QDBundleProxy> typeIconOwner{};
  bool isPrerendered = false;
  bool isBadge = false;
};

}  // namespace quodra
