// The test's device with both real daemons running, and this process as their client:
//
//   RunningDevice device({BundleBuilder::application("Notes")},                        // installed by the user
//                        {BundleBuilder::application("Mail").urlScheme("mailto")});    // shipped with the device
//   runInChild(sandboxed(), [] { ... });
//   device.restartRegistry();
//
// Whatever else was put on the device before is seeded too. Only a shipped application registers URL schemes and type
// declarations, and only an installed one registers document types.
#pragma once

#include <tests/Support/BundleBuilder.h>
#include <tests/Support/Daemon.h>

namespace quodra::test {

class RunningDevice {
 public:
  // Returns once the database is seeded. The environment is qdd's, in "NAME=value" entries. `registry` is the program
  // that runs as qdd.
  explicit RunningDevice(const std::vector<BundleBuilder>& installed = {},
                         const std::vector<BundleBuilder>& shipped = {}, std::vector<std::string> environment = {},
                         std::string_view registry = "qdd");

  // One of those that the constructor was given.
  const BuiltBundle& bundle(std::string_view identifier) const;

  Daemon& platformd() { return _platformd; }
  Daemon& qdd() { return _qdd; }

  // Stops qdd in good order if it still runs, and starts it again. Returns once it answers this process.
  void restartRegistry();

  // Puts the bundle where the installer would, and registers it with its plug-ins as a client does.
  static BuiltBundle install(const BundleBuilder& bundle, std::string_view type = itemTypes::kUser);

 private:
  const std::vector<BuiltBundle> _bundles;
  Daemon _platformd{"platformd"};
  Daemon _qdd;
};

}  // namespace quodra::test
