// Registering what the installer describes (Platform/Installer/ItemKeys.h). A client has the daemon make the change;
// in the daemon these are writers, as in Database/QDDatabase.h. Failures are statuses.
#pragma once

#include <quodra/Database/Registrar.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Whether items of this type become bundle records.
bool isApplicationItemType(std::string_view type);

// The item of the placeholder that stands beside this application; nothing when none does.
std::optional<Dictionary> parallelPlaceholderItem(const Dictionary& item);

// Registers anew, whatever the record says, unless the options have IfModified. BadParameter for an item without a
// path.
Result<> registerApplicationWithDictionary(const Dictionary& item, RegistrationOptions options = {});

// `info` has the plug-in's item under its bundle identifier; without it the installer is asked.
Result<> _QDRegisterPluginWithInfo(const URL& url, const Dictionary* info);

// NoRecord when none is registered there. Stops at the first failure.
Result<> _QDUnregisterPluginsAtURL(const URL& url);

}  // namespace quodra
