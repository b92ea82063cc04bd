#include <atomic>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Launcher/LaunchOptions.h>
#include <quodra/Platform/Launcher/Launcher.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Process/Subprocess.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Queues/WorkerPool.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {
namespace {

// Readable only by the root's owner, as whom the applications run.
constexpr std::string_view kLaunchOptionsDirectory = "/var/run/Launcher";

std::atomic<Launcher*> replacement = nullptr;

bool isApplicationItem(const Dictionary& item) {
  return !item[itemKeys::kPluginOwner].exists() && !item[itemKeys::kIsPlaceholder].isTrue() &&
         item[itemKeys::kPath].string();
}

Result<std::string> writeOptionsFile(const Dictionary& options) {
  const std::string directory = QD_TRY(makeDeviceDirectory(kLaunchOptionsDirectory, kPrivateDirectoryMode));
  const std::string path = format("%@/%@.plist", directory, UUID::random().string());
  QD_TRY(writePropertyListFile(path, launchOptionsForFile(options), PropertyListFormat::XML, kPrivateFileMode));
  return path;
}

}  // namespace

Launcher& Launcher::shared() {
  static auto& spawning = *new SpawnLauncher();
  Launcher* const set = replacement.load();
  return set ? *set : spawning;
}

void Launcher::setShared(Launcher* launcher) { replacement = launcher; }

Result<std::string> SpawnLauncher::executableOf(std::string_view bundleIdentifier) {
  const std::string wanted = asciiLowercased(bundleIdentifier);
  std::optional<std::string> bundlePath;
  QD_TRY(enumerateInstalledItems([&](const Result<Dictionary>& item) {
    if (!item || !isApplicationItem(*item)) return;
    const std::string* identifier = (*item)[kRBBundleIdentifierKey].string();
    if (identifier && asciiLowercased(*identifier) == wanted) bundlePath = *(*item)[itemKeys::kPath].string();
  }));
  if (!bundlePath) return fail(Errno::NoSuchFile, format("No application has the identifier %@", bundleIdentifier));
  const std::optional<Bundle> bundle = Bundle::open(URL::file(*bundlePath, true));
  const std::optional<URL> executable = bundle ? bundle->executableURL() : std::nullopt;
  if (!executable) return fail(Errno::NotExecutable, format("%@ has no executable", bundleIdentifier));
  return executable->path();
}

void SpawnLauncher::openApplication(std::string_view bundleIdentifier, const Dictionary& options,
                                    std::optional<pid_t> /*client*/, LaunchCompletion completion) {
  const Result<std::string> executable = executableOf(bundleIdentifier);
  if (!executable) return completion(fail(executable.error()));
  const Result<std::string> optionsFile = writeOptionsFile(options);
  if (!optionsFile) return completion(fail(optionsFile.error()));

  Result<Subprocess> child = Subprocess::spawn({
      .executable = *executable,
      .environment = {format("%@=%@", kLaunchOptionsVariable, *optionsFile)},
      .identity = *executable,
  });
  if (!child) {
    (void)removeFile(*optionsFile);
    return completion(fail(child.error()));
  }
  const pid_t processID = child->processID();
  auto waiter = std::make_shared<Subprocess>(std::move(*child));
  const bool watched = startThread("quodra.launched", [waiter, file = *optionsFile] {
    waiter->wait();
    (void)removeFile(file);
  });
  // Without a thread to spare the child is still reaped, and only its options file stays behind.
  if (!watched) waiter.reset();
  completion(processID);
}

}  // namespace quodra
