// The two preference files beside the database: the secure one holds the user's handlers, the other the choices made
// for single applications. Any thread may use them, and changes by other processes show at the next use.
//
// A block may use the other file, but not its own.
#pragma once

#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

void _QDWithInsecurePreferences(FunctionRef<void(const Dictionary&)> read);
void _QDWithSecurePreferences(FunctionRef<void(const Dictionary&)> read);

// A change is saved at once. When that fails the change holds in this process until the file is read again.
void _QDWithMutableInsecurePreferences(FunctionRef<void(Dictionary&)> change);
void _QDWithMutableSecurePreferences(FunctionRef<void(Dictionary&)> change);

}  // namespace quodra
