/*
 * Resolves a relative path against SOURCE_DIR or BUILD_DIR, which have to be defined when this is
 * compiled.
 */
#include <quodra/Platform/Values/Path.h>
#include <tests/Support/Locations.h>

namespace quodra::test {

std::string sourcePath(std::string_view relative) { return appendingPathComponent(SOURCE_DIR, relative); }
std::string buildPath(std::string_view relative) { return appendingPathComponent(BUILD_DIR, relative); }

}  // namespace quodra::test
