// What the icon-cache service keeps on the disk: the icon files, the salt of their names, and each application's choice
// of icon. Any thread may use it.
#pragma once

#include <sys/types.h>

#include <map>
#include <mutex>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::platformd {

class IconStore {
 public:
  // Makes what is missing, and drops the icons of another system build.
  static Result<std::shared_ptr<IconStore>> open();

  IconStore(std::string folder, std::string statePath, Dictionary state);

  const std::string& folder() const { return _folder; }
  const std::string& salt() const { return _salt; }

  // What one user other than the daemons' may have in the cache at a time. Beyond it, adding fails with POSIX 69.
  static constexpr size_t kMostIconsPerUser = 1024;
  static constexpr size_t kMostBytesPerUser = size_t{32} << 20;

  // Stores what `read` gives, for that user. A clearing waits for that, so a picture from before an update cannot
  // outlive it.
  Result<Data> addIcon(uid_t user, const std::string& fileName, FunctionRef<Result<Bytes>()> read);
  // Of one bundle, or of all.
  Result<> removeIcons(const std::optional<std::string>& bundleIdentifier);

  // A user's clients come and go. When the last has gone, the icons stored for a user other than the daemons' go too.
  void userArrived(uid_t user);
  void userLeft(uid_t user);

  std::optional<std::string> alternateName(std::string_view identifier) const;
  Result<> setAlternateName(std::string_view identifier, const std::optional<std::string>& name);

 private:
  Result<> dropIconsOfAnotherBuild();

  // The icons stored for one user other than the daemons', by file name, with their sizes.
  struct Holding {
    size_t clients = 0;
    size_t bytes = 0;
    std::map<std::string, size_t, std::less<>> icons;
  };
  // Whoever stored a file last holds it.
  void forgetIcon(std::string_view fileName);

  const std::string _folder;
  const std::string _statePath;
  const std::string _salt;

  mutable std::mutex _mutex;
  Dictionary _state;  // As it is on the disk.
  std::map<uid_t, Holding> _holdings;
};

}  // namespace quodra::platformd
