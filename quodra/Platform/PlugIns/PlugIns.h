// The library's own plug-ins, which hold its heavy dependencies so that a process loads those only once it needs them,
// and the system libraries that the library loads the same way. Any thread.
//
// A plug-in lies in the folder "quodra" beside the library. Code of the library that is built into a program finds
// the plug-ins in the library folder next to the program's own, as an installed or a built program has them. They are
// never looked for along a path that the environment gives.
#pragma once

#include <string_view>

namespace quodra {

// The entry of a plug-in's file: a function that takes nothing and returns the plug-in's interface. The plug-in stays
// loaded for the life of the process; a caller keeps what it got rather than asking again. A plug-in that cannot be
// loaded stops the process with a message that names the file, what it is for and why it failed: nothing that needs it
// could answer truly without it.
void* plugInEntry(std::string_view fileName, std::string_view purpose, const char* entry);

template <class Interface>
const Interface& plugIn(std::string_view fileName, std::string_view purpose, const char* entry) {
  return *reinterpret_cast<const Interface* (*)()>(plugInEntry(fileName, purpose, entry))();
}

// A function of a system library that few processes need, which the library therefore does not link: the library is
// found by its file name as the loader finds the libraries that a program links, and stays loaded. One that cannot be
// loaded stops the process as a missing plug-in does.
void* systemLibraryFunction(const char* fileName, std::string_view purpose, const char* function);

template <class Function>
Function* systemLibraryFunction(const char* fileName, std::string_view purpose, const char* function) {
  return reinterpret_cast<Function*>(systemLibraryFunction(fileName, purpose, function));
}

}  // namespace quodra
