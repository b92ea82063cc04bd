/*
 * Keeps one priority per thread; a scope swaps its own in and puts the previous one back, so
 * scopes nest.
 */
#include <utility>

#include <quodra/Platform/Queues/Priority.h>

namespace quodra {
namespace {

thread_local Priority threadPriority = Priority::Default;

}  // namespace

Priority currentPriority() { return threadPriority; }

PriorityScope::PriorityScope(Priority priority) : _previous(std::exchange(threadPriority, priority)) {}

PriorityScope::~PriorityScope() { threadPriority = _previous; }

}  // namespace quodra
