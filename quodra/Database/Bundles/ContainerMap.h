// Keeps the sandbox told where the data containers of bundles and plug-ins and the containers of application groups
// lie. These only read the database. What cannot be read or handed on is passed over.
#pragma once

#include <quodra/Database/QDDatabase.h>

namespace quodra {

// Maps the signing identifier to the alias's path; the zero alias removes the mapping.
void _QDPushContainerMap(const QDDatabase& db, StringRef signingIdentifier, AliasUnit dataContainer);
void _QDPushIdentifierToContainerURLMapping(std::string_view signingIdentifier, const URL& dataContainer);
// One group and its path, or a dictionary of them. A group stays mapped when its members have gone.
void _QDPushContainerMapping_RBDictionaryApplier(std::string_view group, const Value& path);
void pushGroupContainerMappings(const Dictionary& groupContainers);

// For every installed bundle and every plug-in.
void _QDPopulateSandBoxContainerMap(const QDDatabase& db);

}  // namespace quodra
