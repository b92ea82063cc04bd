// One request to the daemon's installer, as the process that makes it sees it. One thread uses a client.
#pragma once

#include <optional>
#include <string>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Workspace/Installation/Operations.h>

namespace quodra {

struct _QDInstallerClient {
  // The operation type follows from the options.
  static _QDInstallerClient installerWithBundleID(std::string_view identifier, URL package, Dictionary options);
  static _QDInstallerClient unInstallerWithBundleID(std::string_view identifier, Dictionary options);

  bool isUninstaller() const { return !bundleURL; }

  // Sends the request over a connection of its own, and waits. Every report has reached `progressBlock` by the time
  // this returns, and none does later.
  Result<> perform(const InstallReportHandler& progressBlock);

  std::string bundleID;  // Afterwards, the identifier that the package turned out to have.
  std::optional<URL> bundleURL;
  Dictionary options;
  QDOperationType operationType;
};

}  // namespace quodra
