// The registry's own bundle, and finding things in bundles and directories by URL. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {

inline constexpr std::string_view kFrameworkBundlePath = "/System/Library/Frameworks/DeviceTarrow.framework";

// The bundle with the registry's strings tables, opened once. Nothing on a device that lacks it.
const std::optional<Bundle>& _QDGetBundle();

// The bundles in a directory that have this extension or, when none is given, those that have an identifier.
std::vector<Bundle> XRBBundleCreateBundlesFromDirectory(const URL& directory, std::string_view bundleType = {});

// The path of `url` below `base`, ending in "/" for a directory URL. Nothing when it does not lie there.
std::optional<std::string> XRBURLCopyRelativeFileSystemPath(const URL& base, const URL& url);

enum class EnumerationDepth { Children, Descendants };

// Shows `visit` each item by name, a directory before its contents, until it returns false. Links are not followed.
// What cannot be read is logged and shown as an error, and the walk goes on.
void XRBURLEnumerate(const URL& directory, EnumerationDepth depth, FunctionRef<bool(const Result<URL>&)> visit);

}  // namespace quodra
