// Plain functions over the library items that bundles list: files and folders inside a bundle that other software
// looks for by the start and end of their paths, such as "LoginItems/". Any thread may call these.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

class QDDatabase;

// Those of the bundle at `bundle`, which is registered if need be, or else of every viable application that may be
// launched, whose paths begin with `prefix` and end with `suffix` (a folder's "/" aside). Nothing when none match.
// Login items are looked for only once qdd has seeded the database.
std::optional<std::vector<URL>> _QDCopyLibraryItemURLs(const std::optional<URL>& bundle, std::string_view prefix = {},
                                                       std::string_view suffix = {});

// Appends the matching items of one record, relative to the bundle at `bundleURL`.
void _QDAppendMatchingLibraryItems(const QDDatabase& db, std::string_view prefix, std::string_view suffix,
                                   const URL& bundleURL, const QDBundleData& record,
                                   std::optional<std::vector<URL>>& items);

// There are no login items by identifier here: always Unimplemented.
Result<URL> _QDCopyLoginItemURLWithBundleIdentifiers();

}  // namespace quodra
