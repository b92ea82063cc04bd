// Extended attributes of files. Names are given bare and kept in the file system's "user." namespace. A missing
// attribute is Errno::NoAttribute. Any thread may call anything here.
#pragma once

#include <string>

#include <quodra/Platform/Files/Files.h>

namespace quodra {

Result<size_t> extendedAttributeSize(const std::string& path, const std::string& name, Links links = Links::Follow);

// Reads into the buffer and answers how much of it the value filled.
Result<size_t> readExtendedAttribute(const std::string& path, const std::string& name, Bytes& buffer,
                                     Links links = Links::Follow);

Result<> setExtendedAttribute(const std::string& path, const std::string& name, ByteView value,
                              Links links = Links::Follow);
Result<> removeExtendedAttribute(const std::string& path, const std::string& name, Links links = Links::Follow);

// Copies the user attributes between two open files. A file system that has none is no error.
Result<> copyExtendedAttributes(int source, int destination);

}  // namespace quodra
