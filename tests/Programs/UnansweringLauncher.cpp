// The daemon with a launcher that takes every request and never answers it, for the tests of what a launch that hangs
// does to the daemon and its other clients.
#include <quodra/Platform/Launcher/Launcher.h>
#include <quodra/Server/ServerMain.h>

namespace {

class UnansweringLauncher final : public quodra::Launcher {
 public:
  // The completion is dropped: with it go the keep-alive transactions of the launch.
  void openApplication(std::string_view, const quodra::Dictionary&, std::optional<pid_t>,
                       quodra::LaunchCompletion) override {}
};

}  // namespace

int main() {
  static UnansweringLauncher launcher;
  quodra::Launcher::setShared(&launcher);
  return quodra::_QDServerMain();
}
