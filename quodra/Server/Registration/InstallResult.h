// The installer lists applications and plug-ins side by side; registration wants each plug-in inside its application.
// Any thread.
#pragma once

#include <quodra/Platform/Values/Value.h>

namespace quodra {

// The result with nothing but its applications under kInstalledAppInfoArrayKey; empty when there are none. A plug-in
// whose owner is not among them is dropped. A result that lacks the array is returned as it is.
Dictionary _QDCreateCollapsedInstallationDictionary(const Dictionary& installResult);

}  // namespace quodra
