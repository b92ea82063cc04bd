#include <sys/ioctl.h>
#include <unistd.h>

#include <quodra/Platform/FileEvents/Inotify.h>
#include <quodra/Platform/Files/Files.h>

namespace quodra {

Result<Inotify> Inotify::create() {
  FileDescriptor descriptor(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!descriptor) return failWithErrno();
  return Inotify(std::move(descriptor));
}

Result<int> Inotify::addWatch(const std::string& path, uint32_t mask) {
  const int watch = ::inotify_add_watch(descriptor(), systemPath(path), mask);
  if (watch < 0) return failWithErrno();
  return watch;
}

void Inotify::removeWatch(int watch) { ::inotify_rm_watch(descriptor(), watch); }

std::vector<Inotify::Event> Inotify::takeEvents() {
  int waiting = 0;
  if (::ioctl(descriptor(), FIONREAD, &waiting) != 0 || waiting == 0) return {};
  std::vector<char> buffer(waiting);
  const ssize_t length = ::read(descriptor(), buffer.data(), buffer.size());

  std::vector<Event> events;
  for (ssize_t offset = 0; offset < length;) {
    const auto header = loadUnaligned<inotify_event>(&buffer[offset]);
    offset += sizeof header;
    events.push_back({header.wd, header.mask, header.len ? &buffer[offset] : ""});
    offset += header.len;
  }
  return events;
}

}  // namespace quodra
