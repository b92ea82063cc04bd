// Receives a mirror of each progress that is or gets published under one category, until it is destroyed. It outlives
// a restart of platformd, and so do its mirrors. Any thread may make and destroy one.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <quodra/Platform/Progress/Progress.h>

namespace quodra {

class QD_EXPORT ProgressSubscription {
 public:
  // Runs when the progress is unpublished or its process ends. It may be empty.
  using UnpublishingHandler = std::function<void()>;
  using PublishingHandler = std::function<UnpublishingHandler(const std::shared_ptr<Progress>& mirror)>;

  // No change made after this returns is missed. The process's handlers and the observers of its mirrors all run one
  // at a time, and never inside this call.
  ProgressSubscription(std::string category, PublishingHandler handler);
  // Drops the unpublishing handlers uncalled. A handler that has started is not waited for, and may be the caller.
  ~ProgressSubscription();

  ProgressSubscription(const ProgressSubscription&) = delete;
  ProgressSubscription& operator=(const ProgressSubscription&) = delete;

 private:
  const uint64_t _token;
};

}  // namespace quodra
