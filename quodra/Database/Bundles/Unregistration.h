// Taking a bundle or a plug-in out of the registry. A client has the daemon do it; anywhere else these are writers.
#pragma once

#include <quodra/Database/Registrar.h>

namespace quodra {

// Removes the bundle, or with RegistrationOption::PluginUnit the plug-in, advances the sequence number and asks for a
// save. NotFound for a unit that is not in its table. Without a context it opens its own.
Result<> _QDUnregisterBundle(QDContext* context, UnitID unit, RegistrationOptions options = {});

// NoRecord when no bundle is registered there.
Result<> _QDUnregisterBundleNode(QDContext& context, const FSNode& node, RegistrationOptions options);

}  // namespace quodra
