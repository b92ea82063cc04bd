// The place where the user could be asked before one application opens another through a URL scheme. This system
// approves everything, at once. Any thread.
#pragma once

#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Queues/Block.h>

namespace quodra {

class Connection;

inline void _QDSchemeApprovalFindWithCompletionHandler(const Connection* /*peer*/, std::string_view /*target*/,
                                                       std::string_view /*scheme*/,
                                                       UniqueFunction<void(Result<bool> isApproved)> completion) {
  completion(true);
}

// There is no approval to carry over to the target's answer.
inline void _QDSchemeApprovalRememberForBouncebackCheck(const Connection* /*peer*/, std::string_view /*target*/) {}

}  // namespace quodra
