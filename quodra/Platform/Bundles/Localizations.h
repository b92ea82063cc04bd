// Language identifiers, and the choice of localizations for a list of languages. Any thread may call these.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quodra {

// "English" gives "en", "pt_br" gives "pt-BR". Nothing for a name that is no language, such as "Base".
std::optional<std::string> canonicalLanguageIdentifier(std::string_view name);

// The available localizations that serve the first language that any of them serves: the exact one, then ever more
// general ones ("en-GB", "en"), or failing those another region's. When no language is served: the fallback, English,
// or the first available. Names come back as `available` spells them.
std::vector<std::string> chooseLocalizations(std::span<const std::string> available,
                                             std::span<const std::string> languages, std::string_view fallback = {});

}  // namespace quodra
