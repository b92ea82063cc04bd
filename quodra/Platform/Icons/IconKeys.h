// The keys of a bundle's icons dictionary.
#pragma once

#include <string_view>

namespace quodra {

inline constexpr std::string_view kRBBundlePrimaryIconKey = "RBBundlePrimaryIcon";
inline constexpr std::string_view kRBBundleAlternateIconsKey = "RBBundleAlternateIcons";  // Icons by their names.

// In the dictionary of one icon.
inline constexpr std::string_view kRBBundleIconNameKey = "RBBundleIconName";
inline constexpr std::string_view kRBBundleIconFilesKey = "RBBundleIconFiles";

}  // namespace quodra
