// How event streams report what went wrong: on standard error, whatever the log's level. Any thread.
#pragma once

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra::korrents {

void writeComplaint(std::string_view message);

template <class... Arguments>
void complain(std::string_view pattern, const Arguments&... arguments) {
  writeComplaint(format(pattern, arguments...));
}

// Returns `condition`, and complains when it is false.
bool require(bool condition, std::string_view text, std::string_view function);

// The platform's words for the error's code, which a complaint shows beside the code.
std::string wordsFor(const Error& error);

// For a pattern that takes the function, the error's words and its code.
void complainOfError(std::string_view pattern, std::string_view function, const Error& error);

}  // namespace quodra::korrents
