// A file that is being made into a store file. It is removed again unless it is kept. One thread at a time.
#pragma once

#include <string>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FileDescriptor.h>

namespace quodra::TWStore2 {

class PendingFile {
 public:
  PendingFile(std::string path, FileDescriptor descriptor)
      : _path(std::move(path)), _descriptor(std::move(descriptor)) {}
  PendingFile(PendingFile&& other) noexcept
      : _path(std::exchange(other._path, {})), _descriptor(std::move(other._descriptor)) {}
  ~PendingFile();

  const std::string& path() const { return _path; }
  int descriptor() const { return _descriptor.get(); }

  Result<> write(ByteView bytes);
  Result<> syncAndClose();
  void keep() { _path.clear(); }

 private:
  std::string _path;
  FileDescriptor _descriptor;
};

}  // namespace quodra::TWStore2
