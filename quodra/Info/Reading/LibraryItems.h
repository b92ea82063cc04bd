// The items of a library folder: the files, bundles and packages anywhere below it. What the plain bundles among them
// declare is hoisted into the registration data of the library's owner, marked with the item that it came from.
//
// With a context this is a reader (Database/Session/AccessQueue.h); without one it visits the access queue as needed.
#pragma once

#include <quodra/Info/Reading/RegistrationData.h>

namespace quodra {

// `owner` is the bundle that holds the folder, or null for a library that stands alone.
void _QDAddBundleLibraryInfo(const QDContext* context, const URL& folder, const Bundle* owner, RegistrationData& data);

}  // namespace quodra
