// Errors of the account and identity interfaces, which say where they were made. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr ErrorDomain kTWIdentityErrorDomain{"TWIdentityErrorDomain"};

inline constexpr std::string_view HYLocalizedFailureReasonErrorKey = "HYLocalizedFailureReason";
inline constexpr std::string_view HYLocalizedRecoverySuggestionErrorKey = "HYLocalizedRecoverySuggestion";

struct IdentityErrorInfo {
  std::optional<std::string> failureReason{};
  std::optional<std::string> description{};
  std::optional<std::string> recoverySuggestion{};
  Dictionary userInfo{};  // Its entries win over the texts and the location.
};

// The location is the caller's unless one is given. A null name is recorded as "-".
QD_EXPORT Error _RBErrorCreateTWIdentityErrorWithInfo(int code, IdentityErrorInfo info = {},
                                                      const char* function = __builtin_FUNCTION(),
                                                      const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace quodra
