// What is done besides when a system application comes or goes. These wait, and must not run on the access queue.
#pragma once

#include <string>

#include <quodra/Workspace/ObserverNotification.h>

namespace quodra {

// Runs the removal service of an installed system application, if it has one. Does nothing for any other.
void _preflightAppDeletion(const std::string& identifier);

// Keeps the list of removed system applications in step with what has just happened to one.
void _postProcessingForApp(const std::string& identifier, ObserverNotification notification);

}  // namespace quodra
