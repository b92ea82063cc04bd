// Registering and removing extension points. A client has the daemon do it; there these are writers, as in
// QDDatabase.h, which open a context of their own when they are given no database.
#pragma once

#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// In a process that neither is nor has a daemon, these two do nothing. With a version, only that one is removed.
Result<> _QDRegisterExtensionPoint(QDDatabase* db, BundleUnit bundle, const std::string& identifier,
                                   const Dictionary& info);
Result<> _QDUnregisterExtensionPoint(QDDatabase* db, const std::string& identifier,
                                     const std::optional<std::string>& version);

// Replaces the point of that identifier, unless it has a higher version, and gives the plug-ins that name the point its
// name as their protocol. The point goes with `bundle`, if there is one. RegistrationRefused when it cannot be added.
Result<> _QDServerRegisterExtensionPoint(QDDatabase* db, BundleUnit bundle, const std::string& identifier,
                                         const Dictionary& info);

}  // namespace quodra
