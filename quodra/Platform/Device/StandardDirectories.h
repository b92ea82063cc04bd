// Well-known directories, by kind and by whom they serve. Any thread may call this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quodra {

enum class StandardDirectory : uint32_t { Applications = 1, Library, Documents, Caches, ApplicationSupport };

// A mask of these; the first in this order that has the directory answers.
enum DirectoryDomain : uint32_t { kUserDomain = 0x1, kLocalDomain = 0x2, kSystemDomain = 0x4 };

// The real path, which need not exist.
std::optional<std::string> standardDirectoryPath(StandardDirectory directory, uint32_t domains);

}  // namespace quodra
