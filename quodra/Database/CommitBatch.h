// A commit waits for platformd. While a batch exists, the commits of the whole process are put off and become one at
// its end. It is for the daemon while it lets no client fetch a snapshot; any thread may hold one.
#pragma once

namespace quodra {

class CommitBatch {
 public:
  CommitBatch();
  CommitBatch(const CommitBatch&) = delete;
  ~CommitBatch();
};

}  // namespace quodra
