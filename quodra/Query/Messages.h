// How queries reach the daemon's read service.
#pragma once

#include <quodra/Platform/Messages/Message.h>
#include <quodra/Query/Query.h>

namespace quodra::messages {

// The flag says whether any of the queries is a legacy one. The reply has the results of each query, in their order.
inline constexpr Message<std::vector<QueryResults>(std::vector<SharedQuery>, bool)> resolveQueries{
    "resolveQueries:legacySPI:completionHandler:"};

// The reply for answers that the daemon worked out itself, which has every query answered.
inline Result<std::vector<QueryResults>> resolveQueriesReply(Result<PartialAnswers> answers) {
  if (!answers) return fail(answers.error());
  std::vector<QueryResults> reply;
  reply.reserve(answers->size());
  for (std::optional<QueryResults>& results : *answers) reply.push_back(std::move(results).value_or(QueryResults()));
  return reply;
}

}  // namespace quodra::messages
