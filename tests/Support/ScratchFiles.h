// Making and reading the files of a test's fixture. Relative paths lie in the scratch folder; a failure ends the test.
#pragma once

#include <string>
#include <string_view>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

inline std::string fixturePath(std::string_view path) {
  return path.starts_with('/') ? std::string(path) : scratchPath(path);
}

// Each of these makes the missing parents too, and answers the absolute path.

inline std::string putDirectory(std::string_view path) {
  std::string place = fixturePath(path);
  must(makeDirectories(place));
  return place;
}

inline std::string putFile(std::string_view path, std::string_view contents = {}, mode_t mode = kSharedFileMode) {
  std::string place = fixturePath(path);
  putDirectory(deletingLastPathComponent(place));
  must(writeFileAtomically(place, contents, mode));
  return place;
}

inline std::string putPropertyList(std::string_view path, const Dictionary& contents) {
  return putFile(path, asText(must(writePropertyList(contents, PropertyListFormat::XML))));
}

inline std::string putLink(std::string_view path, const std::string& target) {
  std::string place = fixturePath(path);
  putDirectory(deletingLastPathComponent(place));
  must(makeSymbolicLink(target, place));
  return place;
}

inline std::string contentsOf(std::string_view path) { return std::string(asText(must(readFile(fixturePath(path))))); }

}  // namespace quodra::test
