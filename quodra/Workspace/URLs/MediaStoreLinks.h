// Links to the media store. Which links those are is for the store to say: it keeps a table of patterns, and the device
// ships with one for as long as it has not. A pattern ignores case, and one that does not parse matches nothing. Any
// thread.
#pragma once

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

inline constexpr std::string_view kMediaStoreTablePath =
    "/var/device/Library/Caches/com.zorvel.melotrastored/url-resolution.plist";

// The link with the scheme of the first entry that fits it and for which `canOpen` accepts "<scheme>://".
QD_EXPORT std::optional<URL> MelotraStoreURL(const URL& link, FunctionRef<bool(const URL&)> canOpen);

// Whether the pattern of that name occurs anywhere in the link.
QD_EXPORT bool conformsToOverridePatternWithKey(const URL& link, std::string_view key);

}  // namespace quodra
