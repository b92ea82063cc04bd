// The languages that a caller prefers, for every function that localizes a text.
#pragma once

#include <string>
#include <vector>

namespace quodra {

// Language codes, best first.
using Localizations = std::vector<std::string>;

}  // namespace quodra
