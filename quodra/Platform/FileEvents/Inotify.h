// The kernel's file-change notifications. One thread uses an instance at a time.
#pragma once

#include <sys/inotify.h>

#include <vector>

#include <quodra/Platform/Core/FileDescriptor.h>

namespace quodra {

class Inotify {
 public:
  struct Event {
    int watch;
    uint32_t mask;
    std::string name;  // Empty when the event is about the watched item itself.
  };

  static Result<Inotify> create();

  // Readable while events are waiting.
  int descriptor() const { return _descriptor.get(); }

  // Watches on one inode share one number.
  Result<int> addWatch(const std::string& path, uint32_t mask);
  void removeWatch(int watch);

  // The events that are waiting now.
  std::vector<Event> takeEvents();

 private:
  explicit Inotify(FileDescriptor descriptor) : _descriptor(std::move(descriptor)) {}

  FileDescriptor _descriptor;
};

}  // namespace quodra
