// The resource values of a file URL that need the registry: whether a directory is a package or an application, the
// name that the user sees, the type and its description, the bundle identifier, the architectures of an application,
// the localized name of the volume. A process that may map the database computes them itself; any other has the daemon
// compute them. The library registers the provider when it loads. Any thread may ask.
#pragma once

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// Installs the provider; calling it again changes nothing.
QD_EXPORT void _QDRegisterFilePropertyProvider();

}  // namespace quodra
