// What the icon-cache service keeps on the disk: the icon files, the salt of their names, and each application's choice
// of icon. Any thread may use it.
#pragma once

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

  // Stores what `read` gives. A clearing waits for that, so a picture from before an update cannot outlive it.
  Result<Data> addIcon(const std::string& fileName, FunctionRef<Result<Bytes>()> read);
  // Of one bundle, or of all.
  Result<> removeIcons(const std::optional<std::string>& bundleIdentifier);

  std::optional<std::string> alternateName(std::string_view identifier) const;
  Result<> setAlternateName(std::string_view identifier, const std::optional<std::string>& name);

 private:
  Result<> dropIconsOfAnotherBuild();

  const std::string _folder;
  const std::string _statePath;
  const std::string _salt;

  mutable std::mutex _mutex;
  Dictionary _state;  // As it is on the disk.
};

}  // namespace quodra::platformd
