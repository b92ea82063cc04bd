#include <quodra/Korrents/Complaints.h>
#include <quodra/Korrents/RootWatcher.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra::korrents {
namespace {

// One root may lie above another, so masks add up.
constexpr uint32_t kRootMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_MASK_ADD;
constexpr uint32_t kParentMask = kRootMask | IN_CREATE | IN_DELETE | IN_MOVE;

constexpr int kNoWatch = -1;

struct Stage {
  std::string_view pathFailed;
  std::string_view parentsFailed;
};
constexpr Stage kCreation{"%s: creation: watch_path() failed for '%s'",
                          "%s: creation: watch_all_parents() failed for '%s'"};
constexpr Stage kRenaming{"%s: rename: watch_path() failed for '%s'",
                          "%s: rename: watch_all_parents() failed for '%s'"};
constexpr Stage kDeletion{"%s: delete: watch_path() failed for '%s'",
                          "%s: delete: watch_all_parents() failed for '%s'"};

}  // namespace

Result<RootWatcher> RootWatcher::create(const std::vector<std::string>& paths) {
  RootWatcher watcher(QD_TRY(Inotify::create()));
  for (const std::string& path : paths) {
    watcher._roots.push_back({path});
    if (const Result<> watched = watcher.watch_all_parents(path); !watched) {
      complain("%s: %s: ERROR: watch_all_parents() failed for '%s'", "KorrentStreamCreate", watched.error(), path);
      return fail(watched.error());
    }
    if (const Result<> watched = watcher.watch_path(watcher._roots.back()); !watched) {
      complain("%s: %s: ERROR: watch_path() failed for '%s'", "KorrentStreamCreate", watched.error(), path);
      return fail(watched.error());
    }
  }
  return watcher;
}

std::vector<size_t> RootWatcher::process_dir_events() {
  if (_inotify.takeEvents().empty()) return {};

  std::vector<size_t> changed;
  const std::set<int> oldWatches = std::exchange(_watches, {});
  for (size_t index = 0; index < _roots.size(); ++index) {
    Root& root = _roots[index];
    const std::optional<Identity> before = root.identity;
    const Result<> parentsWatched = watch_all_parents(root.path);
    const Result<> pathWatched = watch_path(root);
    if (root.identity != before) changed.push_back(index);
    // Named after what happened to the path: it appeared, it went, or it names another file (or the same).
    const Stage& stage = !before ? kCreation : !root.identity ? kDeletion : kRenaming;
    if (!pathWatched) complain(stage.pathFailed, __func__, root.path);
    if (!parentsWatched) complain(stage.parentsFailed, __func__, root.path);
  }
  for (const int watch : oldWatches) {
    if (!_watches.contains(watch)) _inotify.removeWatch(watch);
  }
  return changed;
}

// What is missing or unreadable gets no watch. Only running out of them is a failure.
Result<int> RootWatcher::watch(const std::string& path, uint32_t mask) {
  const Result<int> watch = _inotify.addWatch(path, mask);
  if (watch) _watches.insert(*watch);
  return watch || watch.is(Errno::NoSpace) || watch.is(Errno::NoMemory) ? watch : kNoWatch;
}

// From the top down, and before the path itself is looked at: then any later change raises an event. A path that runs
// through links has two lines of parents.
Result<> RootWatcher::watch_all_parents(const std::string& path) {
  for (const std::string& spelling : {path, resolvedPath(path)}) {
    std::string parent = "/";
    for (const std::string_view component : pathComponents(spelling)) {
      QD_TRY(watch(parent, kParentMask));
      parent = appendingPathComponent(parent, component);
    }
  }
  return {};
}

Result<> RootWatcher::watch_path(Root& root) {
  const Result<int> number = watch(root.path, kRootMask);
  const auto status = fileStatus(root.path, Links::Follow);
  root.identity.reset();
  if (status) root.identity = Identity{status->st_dev, status->st_ino, number.value_or(kNoWatch)};
  return number.status();
}

}  // namespace quodra::korrents
