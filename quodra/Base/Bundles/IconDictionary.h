// Questions about the icon dictionary of a bundle's information property list. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Icons/IconKeys.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Whether the primary icon is given by name, as a string or as a dictionary with an icon name, rather than by files.
QD_EXPORT bool _QDIconDictionarySupportsAssetCatalogs(const Dictionary& icons);

// That name, when it is a string.
QD_EXPORT std::optional<std::string> _QDIconDictionaryGetPrimaryIconName(const Dictionary& icons);

// Whether it has an array or a dictionary of alternate icons.
QD_EXPORT bool _QDIconDictionarySupportsAlternateIcons(const Dictionary& icons);

}  // namespace quodra
