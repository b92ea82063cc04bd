/*
 * Puts the time, the process name and the process ID before a message and writes it to standard
 * error. require() and complainOfError() get there through complain(), which fills in the pattern
 * first.
 */
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include <quodra/Korrents/Complaints.h>
#include <quodra/Platform/Core/ErrorMeanings.h>
#include <quodra/Platform/Process/CurrentProcess.h>

namespace quodra::korrents {

void writeComplaint(std::string_view message) {
  const time_t now = std::time(nullptr);
  tm local{};
  char when[32] = "";
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", ::localtime_r(&now, &local));
  const std::string name = processName();
  std::string line = format("%s %s[%d] (Korrents.framework) ", when, name.empty() ? "?" : name, ::getpid());
  line += message;
  // Some patterns end in a newline and others do not.
  if (!line.ends_with('\n')) line += '\n';
  // One call for the whole line, so that lines from two threads do not mix.
  std::fputs(line.c_str(), stderr);
}

bool require(bool condition, std::string_view text, std::string_view function) {
  if (!condition) complain("%s(): failed assertion: %s\n", function, text);
  return condition;
}

std::string wordsFor(const Error& error) {
  return errorMeaning(error.domain(), error.code()).value_or("unknown error");
}

void complainOfError(std::string_view pattern, std::string_view function, const Error& error) {
  complain(pattern, function, wordsFor(error), error.code());
}

}  // namespace quodra::korrents
