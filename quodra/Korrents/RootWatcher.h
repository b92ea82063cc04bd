// Notices when a watched path comes to name another file, or none: because it was made, removed or renamed, or a folder
// above it was. It keeps no file open, which would hide a removal. One thread uses it at a time.
#pragma once

#include <sys/types.h>

#include <set>

#include <quodra/Platform/FileEvents/Inotify.h>

namespace quodra::korrents {

class RootWatcher {
 public:
  // The paths are absolute, and need not exist.
  static Result<RootWatcher> create(const std::vector<std::string>& paths);

  // Readable when a path may have changed.
  int descriptor() const { return _inotify.descriptor(); }

  // The indices of the paths that have changed since the last call.
  std::vector<size_t> process_dir_events();

 private:
  struct Identity {
    dev_t device;
    ino_t inode;
    int watch;  // Tells a file from a later one that was given its inode number.

    bool operator==(const Identity&) const = default;
  };

  struct Root {
    std::string path;
    std::optional<Identity> identity{};  // Nothing while the path does not exist.
  };

  explicit RootWatcher(Inotify inotify) : _inotify(std::move(inotify)) {}

  Result<int> watch(const std::string& path, uint32_t mask);
  Result<> watch_all_parents(const std::string& path);
  Result<> watch_path(Root& root);

  Inotify _inotify;
  std::vector<Root> _roots;
  std::set<int> _watches;
};

}  // namespace quodra::korrents
