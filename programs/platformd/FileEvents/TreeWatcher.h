// Watches whole trees, which the kernel only does folder by folder. The folders above a tree are watched too, so that a
// tree may appear, leave and come back. Used on one serial queue.
//
// For another user the folders are opened as her, and only those that she may list are watched: through the very
// descriptor that was judged. Her watches are bounded in number and in the bytes of their paths.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include <quodra/Platform/FileEvents/Inotify.h>
#include <quodra/Platform/FileEvents/Protocol.h>
#include <quodra/Platform/Process/UserAccess.h>

namespace quodra::platformd {

struct Change : file_events::Event {
  // Whether this stands for unknown changes at and below its path.
  bool isLoss() const { return flags.has(file_events::Flag::ServiceDropped | file_events::Flag::KernelDropped); }

  int32_t device = 0;
};

class TreeWatcher {
 public:
  struct Bound {
    size_t watches = SIZE_MAX;
    size_t pathBytes = SIZE_MAX;  // Of the watched folders' paths.
  };

  // The changes have no IDs yet. Without a walker the folders are opened with the service's own rights.
  TreeWatcher(Inotify inotify, std::optional<Credentials> walker, Bound bound, std::function<void(Change)> report)
      : _inotify(std::move(inotify)), _walker(std::move(walker)), _bound(bound), _report(std::move(report)) {}

  int descriptor() const { return _inotify.descriptor(); }
  size_t watchCount() const { return _folders.size(); }

  // `root` is a real path, which need not exist. Returns whether all that exists of the tree is now watched, or
  // Errno::QuotaExceeded when the bound stopped the walk, leaving part of it watched.
  Result<bool> add(const std::string& root);
  void remove(const std::string& root);

  // Reports every change made so far.
  void drain();

 private:
  enum class Contents : bool { Known, New };

  struct Folder {
    std::string path;
    int32_t device;
  };

  bool isInTree(std::string_view path) const;
  bool leadsToTree(const std::string& path) const;

  template <class T>
  bool isNoFolder(const Result<T>& result) const;
  bool watchFrom(const std::string& path, Contents contents);
  Result<FileDescriptor> openFolder(const std::string& path) const;
  Result<FileDescriptor> watchFolder(const std::string& path);
  void forgetFrom(const std::string& path);
  void forget(int watch);

  void handle(const Inotify::Event& event);
  void report(const std::string& path, Flags<file_events::Flag> flags, int32_t device);

  Inotify _inotify;
  const std::optional<Credentials> _walker;
  const Bound _bound;
  const std::function<void(Change)> _report;
  std::set<std::string, std::less<>> _roots;
  std::map<std::string, int> _watches;
  std::unordered_map<int, Folder> _folders;
  size_t _pathBytes = 0;      // Of the paths in _folders.
  bool _isOverBound = false;  // Since the last add() began.
};

}  // namespace quodra::platformd
