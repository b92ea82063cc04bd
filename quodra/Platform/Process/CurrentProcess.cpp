#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include <quodra/Platform/Process/CurrentProcess.h>

namespace quodra {
namespace {

// What effectiveUserID() answers in place of the kernel: wider than a user id, since every 32-bit value is one that a
// test may ask for.
constexpr int64_t kNotReplaced = -1;
std::atomic<int64_t> replacedUser = kNotReplaced;

}  // namespace

uid_t effectiveUserID() {
  const int64_t replaced = replacedUser.load(std::memory_order_relaxed);
  return replaced == kNotReplaced ? ::geteuid() : static_cast<uid_t>(replaced);
}

void setEffectiveUserIDForTesting(std::optional<uid_t> user) { replacedUser = user ? *user : kNotReplaced; }

void keepEffectiveUserID() { replacedUser = ::geteuid(); }

std::string processName() { return program_invocation_short_name; }

}  // namespace quodra
