/*
 * Reads the GUID and sequence number in this process if it may map the database, and otherwise
 * asks the daemon for the pair.
 */
#include <quodra/Database/Header.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Workspace/DatabaseKnowledge.h>
#include <quodra/Workspace/Messages.h>

namespace quodra {
namespace {

DatabaseKnowledge readKnowledge() {
  const Result<QDContext> context = _QDContextInit();
  // Without a context both parts stay nothing, as after a failed call to the daemon.
  if (!context) return {};
  const uint64_t sequenceNumber = _QDDatabaseGetSequenceNumber(context->db());
  // A sequence number of 0 is passed on as nothing.
  return {_QDDatabaseGetCacheGUID(context->db()), sequenceNumber ? std::optional(sequenceNumber) : std::nullopt};
}

}  // namespace

DatabaseKnowledge currentDatabaseKnowledge() {
  if (_QDCurrentProcessMayMapDatabase()) return asDatabaseReader(readKnowledge);
  complainIfMayNotMapDatabase();
  const auto reply = _QDDReadService.call(messages::getKnowledgeUUIDAndSequenceNumber);
  if (!reply) return {};
  return {std::get<0>(*reply), std::get<1>(*reply)};
}

}  // namespace quodra
