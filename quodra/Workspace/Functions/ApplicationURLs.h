// Plain functions that answer the file URLs of applications: those that claim an item, those that a filter over their
// records takes, and a bundle by its identifier. Any thread may call these; each opens a context of its own.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Records/Roles.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

// Finds the applications that claim the item, by its scheme or by its extension and type, and then fails with
// GenericFailure: the order in which they are to be handed out is not settled, so none are.
Result<std::vector<URL>> _QDCopyApplicationURLsForItemURL(const URL& url, Roles roles);

// Called with each viable application; answers whether to take it, and may set the flag to stop.
using ApplicationFilter = std::function<bool(BundleUnit, const QDBundleData&, bool& stop)>;

// Nothing when the filter took none. An application whose bundle cannot be found on the disk is passed over.
Result<std::optional<std::vector<URL>>> _QDCopyMatchingApplicationURLs(const ApplicationFilter& filter);

// The applications whose item flags, masked, are `value`; nothing when there are none.
std::optional<std::vector<URL>> _QDCopyApplicationURLsWithInfoFlags(ItemFlags mask, ItemFlags value);
Result<std::optional<std::vector<URL>>> _QDCopyAllApplicationURLs();

// The best bundle of any class with the identifier, and else the best placeholder.
std::optional<URL> _QDCopyBundleURLWithIdentifier(std::string_view identifier);

}  // namespace quodra
