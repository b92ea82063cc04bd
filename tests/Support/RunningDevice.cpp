/*
 * Brings up a device in a fixed order: bundles on disk, then platformd, then qdd, then a wait
 * until the registry reports that it is seeded. The order of the members in the class ensures
 * this, and their reverse destruction stops qdd before platformd. install() works later, against
 * the running registry.
 */
#include <algorithm>

#include <quodra/Database/Session/ServerStatus.h>
#include <quodra/Workspace/Registration/InstallerItems.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

std::vector<BuiltBundle> putOnDevice(const std::vector<BundleBuilder>& installed,
                                     const std::vector<BundleBuilder>& shipped) {
  std::vector<BuiltBundle> bundles;
  for (const BundleBuilder& bundle : installed) bundles.push_back(bundle.putInstalled());
  for (const BundleBuilder& bundle : shipped) bundles.push_back(bundle.putShipped());
  return bundles;
}

// A connection to an earlier daemon fails once more before it is replaced.
void waitUntilSeeded() {
  if (!eventually([] { return _QDGetStatus().has(SessionStatus::Seeded); })) {
    endTest(__FILE__, __LINE__, "qdd does not answer");
  }
}

}  // namespace

RunningDevice::RunningDevice(const std::vector<BundleBuilder>& installed, const std::vector<BundleBuilder>& shipped,
                             std::vector<std::string> environment, std::string_view registry)
    : _bundles(putOnDevice(installed, shipped)), _qdd(registry, std::move(environment)) {
  waitUntilSeeded();
}

const BuiltBundle& RunningDevice::bundle(std::string_view identifier) const {
  const auto found = std::ranges::find(_bundles, identifier, &BuiltBundle::identifier);
  // endTest() throws, so the end iterator is never dereferenced.
  if (found == _bundles.end()) endTest(__FILE__, __LINE__, format("%@ is not on the device", identifier));
  return *found;
}

void RunningDevice::restartRegistry() {
  // stop() needs a process to signal, so a daemon that a test has already killed goes straight to
  // start(). An unclean stop is recorded as a failure, but the restart still happens.
  if (_qdd.isRunning()) {
    EXPECT_EQ(_qdd.stop(), 0);
  }
  _qdd.start();
  waitUntilSeeded();
}

BuiltBundle RunningDevice::install(const BundleBuilder& bundle, std::string_view type) {
  BuiltBundle built = bundle.putInstalled(type);
  must(registerApplicationWithDictionary(built.item));
  return built;
}

}  // namespace quodra::test
