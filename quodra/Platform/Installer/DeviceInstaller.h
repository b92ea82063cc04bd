// The device's own installer. A package is a bundle folder; docs/installing.md says what it must hold and what it gets.
//
// Each change is prepared in a work folder and takes effect with one rename, so a failure or a crash at any moment
// leaves the old version or the new one, whole. Only the device's owner can make a change.
#pragma once

#include <quodra/Platform/Installer/Installer.h>

namespace quodra {

class DeviceInstaller : public Installer {
 public:
  virtual ~DeviceInstaller() = default;

  Result<Dictionary> install(const std::string& package, const Dictionary& options, const ProcessIdentity& requester,
                             Reporter report) override;
  Result<Dictionary> uninstall(const std::string& identifier, const Dictionary& options, Reporter report) override;
  bool canUninstall(const std::string& identifier) override;
  Result<> updateStoreMetadata(const std::string& identifier, ByteView propertyList) override;
  Result<> updatePlaceholderMetadata(const std::string& identifier, const Dictionary& metadata) override;
  void removeLeftovers() override;
};

}  // namespace quodra
