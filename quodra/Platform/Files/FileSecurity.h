// Who may do what with a file: its owner, its permissions and its access list. Any thread.
#pragma once

#include <string>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

// Gives `tree`, and everything in it, those of `model`, but never a set-id bit. The tree must hold no links and be
// private to the caller; its top is changed last. A process that may not give files away keeps them.
Result<> copyFileSecurityToTree(const std::string& model, const std::string& tree);

}  // namespace quodra
