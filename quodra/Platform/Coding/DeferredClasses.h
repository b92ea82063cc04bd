// How the library makes its own coded classes known without doing so while it loads. For its initialiser only.
#pragma once

namespace quodra {

// Has `registerClasses`, which calls registerCodableClasses(), run once before the coder first looks a class up by
// name, so that a process that decodes no object registers nothing. Call it before any thread decodes.
void registerCodableClassesOnFirstUse(void (*registerClasses)());

}  // namespace quodra
