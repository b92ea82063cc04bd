// Taking a package in: copying it from where its sender keeps it, and finding out what it is. Only the copy is judged,
// since the original can change at any moment. Any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

class ProcessIdentity;

// The paths are relative to the folder that holds the copy.
struct PackagedBundle {
  std::string identifier;
  std::string path;
  std::optional<std::string> executable;  // A placeholder has none.
  Dictionary requestedEntitlements;
};

struct Package {
  PackagedBundle application;
  std::vector<PackagedBundle> plugIns;
  bool isPlaceholder;
  uint64_t size;  // In bytes.
  // What installs, but will not work once installed, in sentences for the installing program.
  std::vector<std::string> warnings;
};

// Copies the package into `folder`, where only the owner can write to it. A package may also declare itself a
// placeholder. One that is malformed is Errno::InvalidArgument, and every error says what is wrong.
Result<Package> receivePackage(const std::string& source, const ProcessIdentity& sender, const std::string& folder,
                               bool isPlaceholder, FunctionRef<void(double fractionCopied)> progress);

}  // namespace quodra
