// Turns the information property lists of plug-ins into records. A writer, as in QDDatabase.h.
#pragma once

#include <quodra/Database/QDDatabase.h>
#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

enum class PluginsOption : uint8_t {
  SuppressNotification = 0x1,
  // They come with their application. One that is refused for its own contents is logged and skipped; any other
  // failure costs the application its record, so then none is announced.
  WithApplication = 0x2,
};
QD_FLAGS(PluginsOption);

// Both dictionaries are keyed by bundle identifier. Goes through every plug-in, announces those that were registered
// and returns the first failure: BadRecord for one that is refused. One without a path or an extension is skipped.
Result<> _QDRegisterPlugins(QDDatabase& db, ContainerUnit container, BundleUnit containingBundle,
                            const Dictionary& plugins, const Dictionary& installerDictionaries,
                            Flags<PluginsOption> options = {});

}  // namespace quodra
