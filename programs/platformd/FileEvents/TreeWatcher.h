// Watches whole trees, which the kernel only does folder by folder. The folders above a tree are watched too, so that a
// tree may appear, leave and come back. Used on one serial queue.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include <quodra/Platform/FileEvents/Inotify.h>
#include <quodra/Platform/FileEvents/Protocol.h>

namespace quodra::platformd {

struct Change : file_events::Event {
  // Whether this stands for unknown changes at and below its path.
  bool isLoss() const { return flags.has(file_events::Flag::ServiceDropped | file_events::Flag::KernelDropped); }

  int32_t device = 0;
};

class TreeWatcher {
 public:
  // The changes have no IDs yet.
  TreeWatcher(Inotify inotify, std::function<void(Change)> report)
      : _inotify(std::move(inotify)), _report(std::move(report)) {}

  int descriptor() const { return _inotify.descriptor(); }

  // `root` is a real path, which need not exist. Returns whether all that exists of the tree is now watched.
  bool add(const std::string& root);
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

  bool watchFrom(const std::string& path, Contents contents);
  Result<> watchFolder(const std::string& path);
  void forgetFrom(const std::string& path);
  void forget(int watch);

  void handle(const Inotify::Event& event);
  void report(const std::string& path, Flags<file_events::Flag> flags, int32_t device);

  Inotify _inotify;
  const std::function<void(Change)> _report;
  std::set<std::string, std::less<>> _roots;
  std::map<std::string, int> _watches;
  std::unordered_map<int, Folder> _folders;
};

}  // namespace quodra::platformd
