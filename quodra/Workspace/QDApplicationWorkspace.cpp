/*
 * Provides the process's shared workspace and callback queue, each made at its first use, and
 * forwards two questions about the registry's state and restrictions.
 */
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>

namespace quodra {

QDApplicationWorkspace& QDApplicationWorkspace::defaultWorkspace() {
  // Held by reference and not deleted, so threads still running at exit can go on using it.
  static auto& workspace = *new QDApplicationWorkspace;
  return workspace;
}

const Queue& QDApplicationWorkspace::callbackQueue() {
  static const auto& queue = *new Queue(Queue::serial("com.zorvel.quodra.clientcallbacks"));
  return queue;
}

DatabaseKnowledge QDApplicationWorkspace::getKnowledgeUUID() const { return currentDatabaseKnowledge(); }

IdentifierSet QDApplicationWorkspace::activeRuskelRestrictionUUIDs() {
  return QDApplicationRestrictionsManager::activeRestrictionIdentifiers();
}

}  // namespace quodra
