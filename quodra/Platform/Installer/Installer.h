// The installer does the file work of installing and uninstalling. It knows nothing of the registry, which registers
// what it reports, and it checks nobody's right to call it. Any thread may call; each call waits for the disk.
#pragma once

#include <string>

#include <quodra/Platform/Core/Bytes.h>
#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/FunctionRef.h>
#include <quodra/Platform/Installer/InstallOptions.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

class ProcessIdentity;

// How an installer that works in another process reports that it has lost track of the work.
inline constexpr std::string_view kInstallerErrorKey = "Error";
// A report of its own: sentences about what installs but will not work, for the installing program's log.
inline constexpr std::string_view kInstallerWarningsKey = "Warnings";
inline constexpr std::string_view kInstallerInterrupted = "ServiceConnectionInterrupted";

class Installer {
 public:
  // Runs on the calling thread.
  using Reporter = FunctionRef<void(const Dictionary& report)>;

  // The device's own, unless another was set before the first use.
  static Installer& shared();
  static void setShared(Installer& installer);

  // Reads of the package only what `requester` could. The result lists the items under kInstalledAppInfoArrayKey.
  virtual Result<Dictionary> install(const std::string& package, const Dictionary& options,
                                     const ProcessIdentity& requester, Reporter report) = 0;

  // The result lists the applications under kRemovedAppInfoArrayKey. To find nothing to remove is no failure.
  virtual Result<Dictionary> uninstall(const std::string& identifier, const Dictionary& options, Reporter report) = 0;

  // False for what ships with the device, and for what is not there.
  virtual bool canUninstall(const std::string& identifier) = 0;

  // Replaces what the store says about an application.
  virtual Result<> updateStoreMetadata(const std::string& identifier, ByteView propertyList) = 0;

  // Adds to the item of an application's placeholder.
  virtual Result<> updatePlaceholderMetadata(const std::string& identifier, const Dictionary& metadata) = 0;

  // Clears up after work that a crash cut short. Nothing may be installed or uninstalled meanwhile.
  virtual void removeLeftovers() = 0;

 protected:
  ~Installer() = default;
};

}  // namespace quodra
