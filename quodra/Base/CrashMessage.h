// One line that says what the process is doing while it handles outside data, kept where a debugger or a crash reporter
// finds it: the record `_QDCrashAnnotations` in the section "crash_info". Any thread may use these.
#pragma once

#include <cstdint>
#include <string_view>

#include <quodra/Platform/Queues/Time.h>

namespace quodra {

struct CrashAnnotations {
  uint64_t version = 5;
  uint64_t message = 0;  // The address of a C string, or 0.
  uint64_t reserved[6] = {};
};
static_assert(sizeof(CrashAnnotations) == 64);

extern "C" CrashAnnotations _QDCrashAnnotations;

// Also logs the message.
void _QDSetCrashMessage(std::string_view message);
void _QDClearCrashMessage();
// Clears whatever message there is by then.
void _QDClearCrashMessageAfterDelay(Seconds delay);

}  // namespace quodra
