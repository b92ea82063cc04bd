// A type's description in the user's languages, from the strings of the bundle that declares it. Readers, as in
// QDDatabase.h.
#pragma once

#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Types/TypeLookup.h>

namespace quodra {

// From the declaration `unit` if that still declares the identifier, else from the active one. With preferred
// localizations it holds the one best text, under the empty key; without, the text of every language and the default.
// Nothing for a type without a description. A sandboxed process, which may not read the bundle, asks the daemon.
std::optional<Dictionary> localizationDictionaryForType(std::string_view identifier, TypeUnit unit,
                                                        const std::optional<Localizations>& preferredLocalizations);

// That one best text. Without preferred localizations the process's own count.
std::optional<std::string> localizedDescriptionOfType(std::string_view identifier, TypeUnit unit,
                                                      const std::optional<Localizations>& preferredLocalizations);

}  // namespace quodra
