// Names one run of one process in 32 bytes. A token is only a name, which anybody can write down: what its process may
// do is looked up with ProcessIdentity::forToken(). A plain value.
#pragma once

#include <compare>
#include <cstdint>

namespace quodra {

struct AuditToken {
  uint32_t auditUserID = 0;
  uint32_t effectiveUserID = 0;
  uint32_t effectiveGroupID = 0;
  uint32_t realUserID = 0;
  uint32_t realGroupID = 0;
  uint32_t processID = 0;
  uint32_t auditSessionID = 0;
  uint32_t processIDVersion = 0;  // From the start time; tells apart the processes that have had this id.

  // The all-zero token stands for the current process.
  bool isZero() const { return *this == AuditToken{}; }

  auto operator<=>(const AuditToken&) const = default;  // NOLINT(modernize-use-nullptr)
};
static_assert(sizeof(AuditToken) == 32);

}  // namespace quodra
