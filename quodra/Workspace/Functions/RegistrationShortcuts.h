// Plain functions that register or unregister one bundle, plug-in, library or extension point by its URL or name. A
// client has qdd make the change. Any thread may call these.
#pragma once

#include <string>

#include <quodra/Database/Registrar.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Looks a bundle up, registering it again when `update` is set and its record is stale.
Result<> QDRegisterURL(const URL& url, bool update = false);
// There are no file references here: always Unimplemented.
Result<> QDRegisterFileRef();

Result<> _QDRegisterURLWithOptions(const URL& url, RegistrationOptions options);
// NoRecord when nothing was registered there.
Result<> _QDUnregisterURL(const URL& url);

Result<> _QDRegisterExtensionPointInfo(const std::string& identifier, const Dictionary& info);
// BadParameter for a URL that has no file-system path.
Result<> _QDRegisterPluginURL(const URL& url);
Result<> _QDRegisterLibraryBundle(std::string_view libraryIdentifier, RegistrationOptions options);

// Unregisters each plug-in at or below the URL, going on after a failure. Fails as the last plug-in that failed.
Result<> _QDUnregisterPluginsInDirectory(const URL& url);

}  // namespace quodra
