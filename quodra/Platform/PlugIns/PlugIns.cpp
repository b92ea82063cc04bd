/*
 * Loads shared libraries on demand and looks up one function in each by name. Plug-ins are
 * searched for in folders worked out from the path of the image that holds this code, while system
 * libraries are left to the loader's own search. Either way the caller gets an address, or the
 * process stops with the reasons collected on the way.
 */
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/PlugIns/PlugIns.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kPlugInFolder = "quodra";

// The real path of the file that holds this code: the library, or the program that has it built in.
std::string ownImage(bool& isProgram) {
  Dl_info info;
  link_map* image = nullptr;
  const bool found =
      ::dladdr1(reinterpret_cast<void*>(&plugInEntry), &info, reinterpret_cast<void**>(&image), RTLD_DL_LINKMAP) != 0;
  // The loader gives the main program an empty name, so an empty name means that this code is
  // built into the program. A failed lookup is treated the same way.
  isProgram = !found || !image || !image->l_name || image->l_name[0] == '\0';
  const std::string path =
      isProgram ? readSymbolicLink("/proc/self/exe").value_or(std::string()) : std::string(image->l_name);
  char* real = ::realpath(path.c_str(), nullptr);
  // realpath() allocates the result, hence the free() below. If it fails, the unresolved path is
  // used.
  if (!real) return path;
  std::string result(real);
  std::free(real);
  return result;
}

std::vector<std::string> candidateFolders() {
  bool isProgram = false;
  const std::string image = ownImage(isProgram);
  const std::string_view folder = deletingLastPathComponent(image);
  if (!isProgram) return {format("%@/%@", folder, kPlugInFolder)};
  // With QD_LIBRARY_FOLDER as "lib64", a program /opt/app/bin/tool gives
  // /opt/app/bin/../lib64/quodra first and /opt/app/bin/../lib/quodra second.
  std::vector<std::string> folders{format("%@/../%@/%@", folder, QD_LIBRARY_FOLDER, kPlugInFolder)};
  if (std::string_view(QD_LIBRARY_FOLDER) != "lib") folders.push_back(format("%@/../lib/%@", folder, kPlugInFolder));
  return folders;
}

}  // namespace

void* plugInEntry(std::string_view fileName, std::string_view purpose, const char* entry) {
  std::string failures;
  for (const std::string& folder : candidateFolders()) {
    const std::string path = format("%@/%@", folder, fileName);
    // Kept loaded: what it hands out lives as long as the process.
    void* const handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (void* const function = handle ? ::dlsym(handle, entry) : nullptr) return function;
    // dlerror() is asked only when dlopen() itself failed; a file that loads but lacks the entry
    // gets its own wording, and the next folder is still tried.
    failures += handle ? format(" %@ has no %@.", path, entry) : format(" %@", ::dlerror());
  }
  detail::abortWith(__FILE__, __LINE__, format("Cannot load the plug-in for %@.%@", purpose, failures));
}

void* systemLibraryFunction(const char* fileName, std::string_view purpose, const char* function) {
  void* const handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (void* const found = handle ? ::dlsym(handle, function) : nullptr) return found;
  const std::string reason = handle ? format("%@ has no %@.", fileName, function) : std::string(::dlerror());
  detail::abortWith(__FILE__, __LINE__, format("Cannot load the library for %@. %@", purpose, reason));
}

}  // namespace quodra
