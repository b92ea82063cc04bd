// How the proxy factories find a bundle's record. Readers as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Units.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Workspace/Proxies/BundleTypes.h>

namespace quodra {

class QDContext;

// Of the identifier, the URL and the item identifier, the first that is given counts.
struct BundleSearch {
  QDBundleType type = QDBundleType::Any;  // Plays no part in a search by URL.
  std::optional<std::string_view> identifier{};
  bool isCompanion = false;  // The identifier is that of the bundle's companion.
  const URL* url = nullptr;
  uint64_t itemID = 0;
};

// None when nothing matches. A search by item identifier may move the context to a newer snapshot.
FoundBundleRecord _findBundleWithInfo(QDContext& context, const BundleSearch& search);

// The directory URL of the item with every link resolved but a final one; `url` itself when there is no such item.
URL _QDCreateResolvedURL(const URL& url);

}  // namespace quodra
