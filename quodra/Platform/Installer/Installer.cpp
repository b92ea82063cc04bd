#include <atomic>

#include <quodra/Platform/Installer/DeviceInstaller.h>

namespace quodra {
namespace {

std::atomic<Installer*> replacement;

}  // namespace

Installer& Installer::shared() {
  static auto& own = *new DeviceInstaller;
  Installer* const other = replacement;
  return other ? *other : own;
}

void Installer::setShared(Installer& installer) { replacement = &installer; }

}  // namespace quodra
