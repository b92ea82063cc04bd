// Errors as property-list dictionaries and back, for keeping them in account records. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Where a flattened error keeps the error that caused it.
inline constexpr std::string_view HYUnderlyingErrorKey = "HYUnderlyingError";

inline constexpr std::string_view kHollinBundlePath =
    "/System/Library/Frameworks/Tarrow.framework/Frameworks/Hollin.framework";
inline constexpr std::string_view kHollinStringsTable = "Localized";

// {"Domain", "Code", "UserInfo"}, the underlying error flattened in turn.
std::optional<Dictionary> RBErrorCopyFlattenedRepresentation(const Error* error);
// Nothing unless the value is a dictionary with a domain and a whole-number code. Texts of the user information are
// localized from the framework's strings table.
std::optional<Error> RBErrorCreateByUnflatteningRepresentation(const Value& representation);

// The framework table's text for a key; without a default, a text equal to the key counts as none.
std::optional<std::string> copyLocalizedStringForKey(std::string_view key, std::optional<std::string_view> fallback);

}  // namespace quodra
