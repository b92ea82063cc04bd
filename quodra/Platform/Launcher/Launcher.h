// Starts applications. The daemon uses one launcher for the process, which tests can replace with their own.
//
//   Launcher::shared().openApplication("com.example.notes", options, client, [](Result<pid_t> started) { ... });
//
// Any thread may call a launcher.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Queues/Block.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Called once: the process that was started, or why none was.
using LaunchCompletion = UniqueFunction<void(Result<pid_t> started)>;

class QD_EXPORT Launcher {
 public:
  virtual ~Launcher() = default;

  // Opens the installed or shipped application with that bundle identifier (in any case). `client` is the process on
  // whose behalf it is opened, or nothing for the caller itself. Errno::NoSuchFile when no application has the
  // identifier; the start's own error when its executable cannot be started.
  virtual void openApplication(std::string_view bundleIdentifier, const Dictionary& options,
                               std::optional<pid_t> client, LaunchCompletion completion) = 0;

  // The spawning launcher, unless a replacement was set.
  static Launcher& shared();
  // Takes effect for the calls made after it; the launcher must outlive them. Null restores the spawning one.
  static void setShared(Launcher* launcher);
};

// Starts the application's executable as a child of this process, as its user, with no shell, only the standard
// descriptors, and the options in a file named by kLaunchOptionsVariable. The child counts as that executable, and so
// has its profile. The file is removed and the child reaped when it ends.
class QD_EXPORT SpawnLauncher final : public Launcher {
 public:
  void openApplication(std::string_view bundleIdentifier, const Dictionary& options, std::optional<pid_t> client,
                       LaunchCompletion completion) override;

  // The executable of that application: the path of its bundle's executable on the device.
  static Result<std::string> executableOf(std::string_view bundleIdentifier);
};

}  // namespace quodra
