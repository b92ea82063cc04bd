// Where the source tree and the build under test lie.
#pragma once

#include <string>
#include <string_view>

namespace quodra::test {

std::string sourcePath(std::string_view relative);
// The daemons are "bin/platformd" and "bin/qdd".
std::string buildPath(std::string_view relative);

}  // namespace quodra::test
