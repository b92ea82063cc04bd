// Tells a bundle's developer, on standard error, what is wrong with it. Any thread.
#pragma once

#include <string_view>

#include <quodra/Base/FSNode/FSNode.h>

namespace quodra {

// Consecutive warnings about one node share a heading.
void _QDRegistrationWarning(const FSNode& node, std::string_view message);

// Gives the next warning a heading, whichever node it is about.
void forgetLastRegistrationWarning();

}  // namespace quodra
