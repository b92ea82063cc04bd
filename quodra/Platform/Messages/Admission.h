// One count, for the whole process, of the connections that clients hold to its services: every stream listener and
// every port service takes from it, so that no client can exhaust the process's descriptors by spreading its
// connections over many services. Any thread.
#pragma once

#include <cstddef>
#include <memory>

#include <quodra/Platform/Process/ProcessIdentity.h>

namespace quodra {

// What each process of the owner or of user 0 may hold, and what all the processes of any other user hold together.
inline constexpr size_t kMaxConnectionsPerClient = 128;

// One of the connections that the peer's client may hold. It is given back when the last copy is dropped. Null when
// the client holds all it may.
using Admission = std::shared_ptr<const void>;
Admission admitConnection(const ProcessIdentity& peer);

}  // namespace quodra
