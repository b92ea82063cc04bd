// How the examples tell what they ask and what they find, and count what went wrong: a question, its answers
// indented under it, and a failed expectation in capitals, so that scripts/examples can tell a run that failed.
#pragma once

#include <cstdio>
#include <string>

namespace narration {

inline int failures = 0;

// A blank line parts each question from the answers before it.
inline void ask(const char* question) {
  static bool asked = false;
  std::printf("%s%s\n", asked ? "\n" : "", question);
  asked = true;
}

inline void tell(const std::string& answer) { std::printf("  %s\n", answer.c_str()); }

inline void expect(bool holds, const char* what) {
  if (holds) return;
  std::printf("  FAILED: %s\n", what);
  ++failures;
}

}  // namespace narration
