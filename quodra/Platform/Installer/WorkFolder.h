// Where the installer puts a bundle container together, and where it takes one apart: hidden among the installed ones,
// so that one rename moves a container in or out. One thread uses a work folder at a time.
#pragma once

#include <string>

#include <quodra/Platform/Device/Containers.h>
#include <quodra/Platform/Files/FileLock.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Whoever changes an application's containers holds this. Identifiers that differ only in case share it.
Result<FileLock> lockApplication(std::string_view identifier);

ContainerClass dataContainerClass(const Dictionary& item);

class WorkFolder {
 public:
  static Result<WorkFolder> make();

  // Discards the work folders of a process that died.
  static void discardAll();

  WorkFolder(WorkFolder&& other) noexcept : _path(std::exchange(other._path, {})) {}

  // Discards what it holds, with the data of each item there that is not installed: of an application that was removed
  // or never arrived, and of the plug-ins that an upgrade dropped. It takes the application's lock to do so.
  ~WorkFolder();

  // The place of the one folder that it holds.
  std::string contents() const;

  // Brings the contents to the disk, and swaps them with whatever is at `place`.
  Result<> swapInto(const std::string& place) const;

  // Makes the folder at `place` its contents.
  Result<> takeFrom(const std::string& place) const;

 private:
  explicit WorkFolder(std::string path) : _path(std::move(path)) {}

  std::string _path;
};

}  // namespace quodra
