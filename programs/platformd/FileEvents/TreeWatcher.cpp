#include <fcntl.h>

#include <programs/platformd/FileEvents/TreeWatcher.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra::platformd {
namespace {

using file_events::Flag;

constexpr std::pair<uint32_t, Flag> kMeanings[] = {
    {IN_CREATE, Flag::Created},  {IN_DELETE, Flag::Removed},       {IN_MOVE, Flag::Renamed},
    {IN_MODIFY, Flag::Modified}, {IN_ATTRIB, Flag::StatusChanged},
};
// The watch is added through the descriptor of the folder that was opened, whose link must be followed.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVE | IN_MODIFY | IN_ATTRIB | IN_ONLYDIR | IN_EXCL_UNLINK;

// What every path strictly below `path` begins with.
std::string prefixBelow(const std::string& path) { return path == "/" ? path : path + '/'; }

// Whether the named entry of the folder is a folder itself, not following a link.
bool isFolderIn(int folder, const std::string& name) {
  struct stat status;
  return ::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// There is nothing to watch, and its parent will tell when there is. For another user that includes a folder that she
// may not list: nothing in it is hers to hear of.
template <class T>
bool TreeWatcher::isNoFolder(const Result<T>& result) const {
  return result.is(Errno::NoSuchFile) || result.is(Errno::NotDirectory) || result.is(Errno::LinkLoop) ||
         (_walker && (result.is(Errno::AccessDenied) || result.is(Errno::NotSupported)));
}

Result<bool> TreeWatcher::add(const std::string& root) {
  _roots.insert(root);
  _isOverBound = false;
  // From the top down, so that a folder that appears meanwhile is not missed. One that cannot be watched only hides
  // that the tree as a whole came or went.
  std::string above = "/";
  for (const std::string_view component : pathComponents(root)) {
    watchFolder(above).ignore();
    above = appendingPathComponent(above, component);
  }
  const bool isComplete = watchFrom(root, Contents::Known);
  if (_isOverBound) return fail(Errno::QuotaExceeded);
  return isComplete;
}

void TreeWatcher::remove(const std::string& root) {
  _roots.erase(root);
  std::vector<int> unneeded;
  for (const auto& [path, watch] : _watches) {
    if (!isInTree(path) && !leadsToTree(path)) unneeded.push_back(watch);
  }
  for (const int watch : unneeded) forget(watch);
}

void TreeWatcher::drain() {
  for (const Inotify::Event& event : _inotify.takeEvents()) handle(event);
}

bool TreeWatcher::isInTree(std::string_view path) const {
  for (; path != "/"; path = deletingLastPathComponent(path)) {
    if (_roots.contains(path)) return true;
  }
  return _roots.contains("/");
}

bool TreeWatcher::leadsToTree(const std::string& path) const {
  const std::string prefix = prefixBelow(path);
  const auto root = _roots.lower_bound(prefix);
  return root != _roots.end() && root->starts_with(prefix);
}

// Each folder is listed after its watch is in place: whatever is made in it is in the listing, an event, or both.
bool TreeWatcher::watchFrom(const std::string& top, Contents contents) {
  bool isComplete = true;
  for (std::vector<std::string> pending{top}; !pending.empty();) {
    const std::string path = std::move(pending.back());
    pending.pop_back();
    if (!isInTree(path) && !leadsToTree(path)) continue;

    const Result<FileDescriptor> folder = watchFolder(path);
    if (folder.is(Errno::QuotaExceeded)) return false;
    const Result<std::vector<std::string>> names = folder ? listDirectory(folder->get()) : fail(folder.error());
    if (!names) {
      isComplete = isComplete && isNoFolder(names);
      continue;
    }
    const int32_t device = _folders.at(_watches.at(path)).device;
    for (const std::string& name : *names) {
      std::string child = appendingPathComponent(path, name);
      const bool isFolder = isFolderIn(folder->get(), name);
      if (contents == Contents::New) report(child, Flag::Created | (isFolder ? Flag::IsFolder : Flag::IsFile), device);
      if (isFolder) pending.push_back(std::move(child));
    }
  }
  return isComplete;
}

Result<FileDescriptor> TreeWatcher::openFolder(const std::string& path) const {
  if (_walker) return QD_TRY(openAsUser(*_walker, path, FileAccess::Read)).descriptor;
  return openDirectoryToList(path, Links::NoFollow);
}

Result<FileDescriptor> TreeWatcher::watchFolder(const std::string& path) {
  if (!_watches.contains(path) && (_folders.size() >= _bound.watches || _pathBytes + path.size() > _bound.pathBytes)) {
    _isOverBound = true;
    return fail(Errno::QuotaExceeded);
  }
  FileDescriptor folder = QD_TRY(openFolder(path));
  const FileStatus status = QD_TRY(fileStatus(folder.get()));
  const int watch = QD_TRY(_inotify.addWatch(descriptorPath(folder.get()), kWatchMask));
  // The path may have named another folder, and the folder may have had another path.
  if (const auto old = _watches.find(path); old != _watches.end() && old->second != watch) forget(old->second);
  if (const auto old = _folders.find(watch); old != _folders.end()) {
    _pathBytes -= old->second.path.size();
    _watches.erase(old->second.path);
  }
  _watches[path] = watch;
  _folders[watch] = {path, static_cast<int32_t>(status.st_dev)};
  _pathBytes += path.size();
  return folder;
}

void TreeWatcher::forgetFrom(const std::string& path) {
  if (const auto top = _watches.find(path); top != _watches.end()) forget(top->second);
  const std::string prefix = prefixBelow(path);
  for (auto below = _watches.lower_bound(prefix); below != _watches.end() && below->first.starts_with(prefix);) {
    forget(below++->second);
  }
}

void TreeWatcher::forget(int watch) {
  _inotify.removeWatch(watch);
  if (const auto folder = _folders.extract(watch)) {
    _pathBytes -= folder.mapped().path.size();
    _watches.erase(folder.mapped().path);
  }
}

void TreeWatcher::handle(const Inotify::Event& event) {
  if (event.mask & IN_Q_OVERFLOW) {
    // Folders may have come, gone and moved unseen.
    forgetFrom("/");
    for (const std::string& root : std::set(_roots)) add(root).ignore();
    return _report({{"/", Flag::KernelDropped}});
  }
  const auto found = _folders.find(event.watch);
  if (found == _folders.end()) return;
  const Folder folder = found->second;
  if (event.mask & IN_UNMOUNT) return _report({{folder.path, Flag::KernelDropped}});
  if (event.mask & IN_IGNORED) return forget(event.watch);
  if (event.name.empty()) return;  // The folder's parent reports the same.

  const std::string path = appendingPathComponent(folder.path, event.name);
  const bool isFolder = event.mask & IN_ISDIR;
  Flags<Flag> flags = isFolder ? Flag::IsFolder : Flag::IsFile;
  for (const auto& [mask, flag] : kMeanings) flags.set(flag, event.mask & mask);
  // What a folder brings along when it is moved in is not reported item by item.
  flags.set(Flag::MustScan, isFolder && (event.mask & IN_MOVED_TO));
  report(path, flags, folder.device);
  if (!isFolder) return;

  if (event.mask & IN_MOVED_FROM) forgetFrom(path);
  // A folder that another user could not list may have just been opened to her, with whatever it holds.
  const bool mayBeOpened = _walker && (event.mask & IN_ATTRIB) && !_watches.contains(path);
  if (!(event.mask & (IN_CREATE | IN_MOVED_TO)) && !mayBeOpened) return;
  if (!watchFrom(path, event.mask & IN_MOVED_TO ? Contents::Known : Contents::New))
    _report({{path, Flag::ServiceDropped}});
}

void TreeWatcher::report(const std::string& path, Flags<Flag> flags, int32_t device) {
  if (!isInTree(path)) return;
  const auto status = fileStatus(path);
  _report({{.path = path, .flags = flags, .fileID = status ? status->st_ino : 0}, device});
}

}  // namespace quodra::platformd
