// One copy of the file copier, from start to end. It runs on a worker thread of its own and touches nothing shared.
#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <quodra/Platform/FileCopier/Protocol.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra::platformd {

struct CopyJob {
  file_copier::StartRequest request;
  // Whose rights decide what may be read.
  Credentials reader;
  // Whose rights decide where the copy may go, and whose it is; none for a trusted client, for whom the copier makes
  // the destination.
  std::optional<Credentials> writer;
  std::shared_ptr<const std::atomic<bool>> cancelled;
};

// The URL of the copy. The copy never replaces anything: a name that is taken gets a number. A cancelled job fails
// with POSIX 89 and leaves nothing behind. A copy for a writer other than the copier's own user is made with the
// writer's rights, so that it belongs to them; a copier that cannot take those on refuses it with POSIX 1.
Result<URL> performCopy(const CopyJob& job);

}  // namespace quodra::platformd
