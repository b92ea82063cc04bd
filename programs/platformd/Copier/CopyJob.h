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
  // From a trusted client: the source as it opened it for the reader, and how much the copy may make.
  std::optional<FileDescriptor> source = std::nullopt;
  std::optional<CopyAllowance> allowance = std::nullopt;
};

// How a copy ended: the URL of the copy, once it is whole, and the error when the job failed. Both are given when a
// move made its copy but could not remove all of its source.
struct CopyOutcome {
  std::optional<URL> copy;
  std::optional<Error> error;
};

// The copy never replaces anything: a name that is taken gets a number. A cancelled job fails with POSIX 89 and
// leaves nothing behind. A copy for a writer other than the copier's own user is made with the writer's rights, so
// that it belongs to them; a copier that cannot take those on refuses it with POSIX 1. A copy made with the copier's
// rights for another reader is handed no link of the source: links are left out of it.
CopyOutcome performCopy(const CopyJob& job);

}  // namespace quodra::platformd
