// The resource values that the file system answers: one row for each key. ResourceValues.cpp caches them.
// Any thread may use the rows.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// One look at a file, from which many values follow without another.
using FileSnapshot = struct statx;

Result<FileSnapshot> takeFileSnapshot(const std::string& path);

// A row has either `derive`, for what the snapshot tells, or `read`, which looks at the disk again for the rest.
struct FileProperty {
  std::string_view key;
  Value (*derive)(const std::string& path, const FileSnapshot& file) = nullptr;
  Result<Value> (*read)(const std::string& path, const FileSnapshot& file) = nullptr;
  Result<> (*write)(const std::string& path, const Value& value) = nullptr;
};

// Null for a key that the file system does not answer.
const FileProperty* findFileProperty(std::string_view key);

}  // namespace quodra
