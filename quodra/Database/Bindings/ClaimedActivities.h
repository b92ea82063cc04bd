// What the installed applications can continue from another device. Any thread may ask; a
// process that may not map the database asks the daemon.
#pragma once

#include <set>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Messages/Message.h>

namespace quodra {

struct ClaimedActivities {
  // Advertisement strings and their lookup strings alike, and the built-in types.
  std::set<std::string> activityTypes;
  std::set<std::string> domainNames;
};

QD_EXPORT Result<ClaimedActivities> _QDCopyClaimedActivityIdentifiersAndDomains();

// Bundles declare no domains.
QD_EXPORT std::optional<std::set<std::string>> _QDCopyUserActivityDomainNamesForBundleID();

namespace messages {

// To the read service. The reply is the two members of ClaimedActivities.
inline constexpr Message<std::pair<std::set<std::string>, std::set<std::string>>()>
    getAllUserActivityTypesAndDomainNames{"getAllUserActivityTypesAndDomainNamesWithCompletionHandler:"};

}  // namespace messages
}  // namespace quodra
