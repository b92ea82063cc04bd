// What error codes mean, in a few words: what an Error's description shows beside its domain and code, so that a log
// says more than a number. The platform's own domains are known here; a layer above lists its codes in a table of its
// own, which the library's initialiser adds. Any thread may look codes up.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

struct ErrorMeaning {
  std::string_view domain;
  int code;
  std::string_view name;   // the constant that a caller compares with
  std::string_view words;  // what it means, for people
};

// An entry whose name is the constant as written: QD_ERROR_MEANING(HYTremsinErrorDomain, PlatformError::X, "...").
#define QD_ERROR_MEANING(domain, constant, words) \
  ::quodra::ErrorMeaning { domain, static_cast<int>(constant), #constant, words }

// `table` lives for ever. Only from a load-time initialiser, before there are other threads.
QD_EXPORT void addErrorMeanings(std::span<const ErrorMeaning> table);

// None for a code that no table lists. A POSIX error has the system's sentence.
QD_EXPORT std::optional<std::string> errorMeaning(std::string_view domain, int code);

// Every code that a table lists, in the order of the tables.
QD_EXPORT std::vector<ErrorMeaning> listedErrorMeanings();

}  // namespace quodra
