// How queries reach the daemon's read service.
#pragma once

#include <quodra/Platform/Messages/Message.h>
#include <quodra/Query/Query.h>

namespace quodra::messages {

// The flag says whether any of the queries is a legacy one. The reply has the results of each query, in their order.
inline constexpr Message<std::vector<QueryResults>(std::vector<SharedQuery>, bool)> resolveQueries{
    "resolveQueries:legacySPI:completionHandler:"};

}  // namespace quodra::messages
