// Paths as text. Nothing here looks at the disk, and a trailing "/" is never significant. A returned view points into
// the argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// "/a/b/" gives "/a/b"; the root stays "/".
QD_EXPORT std::string_view withoutTrailingSlashes(std::string_view path);

// "/a/b.txt" gives "b.txt"; the root gives "/".
QD_EXPORT std::string_view lastPathComponent(std::string_view path);
// "/a/b" gives "/a", "/a" gives "/", and "a" gives "".
QD_EXPORT std::string_view deletingLastPathComponent(std::string_view path);
// Joins with exactly one "/". An empty side gives the other.
QD_EXPORT std::string appendingPathComponent(std::string_view path, std::string_view component);
// The names between the slashes: "/a//b/" gives "a" and "b".
QD_EXPORT std::vector<std::string_view> pathComponents(std::string_view path);

// The text after the last "." of the last component, when that dot is not its first character and the text is not
// empty and has no space. Otherwise empty.
QD_EXPORT std::string_view pathExtension(std::string_view path);
QD_EXPORT std::string_view deletingPathExtension(std::string_view path);

// Without ".", ".." and repeated or trailing slashes.
QD_EXPORT std::string standardizedPath(std::string_view path);

// What follows `base` in `path`, by whole components and without a leading "/": empty for `base` itself, and nothing
// when `path` is not inside it ("/a/bc" is not inside "/a/b").
QD_EXPORT std::optional<std::string_view> pathRelativeTo(std::string_view path, std::string_view base);

// For names from outside. Whether `name` names exactly one entry of a folder: not empty, "." or "..", no "/" or NUL.
QD_EXPORT bool isSinglePathComponent(std::string_view name);
// Whether appending `path` to a folder stays inside that folder: not empty or absolute, no ".." component, no NUL.
QD_EXPORT bool isContainedRelativePath(std::string_view path);

}  // namespace quodra
