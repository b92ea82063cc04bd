// What a bundle proxy knows beyond its identifier and flags. For the proxy classes.
#pragma once

#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/UUID.h>
#include <quodra/Workspace/PropertyLists/LazyPropertyList.h>

namespace quodra {

struct BundleDetails {
  std::optional<std::string> bundleType{};
  std::optional<URL> bundleURL{};
  std::optional<std::string> bundleExecutable{};
  std::optional<std::string> bundleVersion{};
  std::optional<std::string> sdkVersion{};
  std::optional<std::string> signerIdentity{};
  std::vector<UUID> machOUUIDs{};
  std::optional<UUID> cacheGUID{};
  uint32_t sequenceNumber = 0;
  uint32_t compatibilityState = 0;
  bool isContainerized = false;
  SharedLazyPropertyList infoDictionary{};
  SharedLazyPropertyList groupContainers{};
  SharedLazyPropertyList entitlements{};
  SharedLazyPropertyList environmentVariables{};
};

}  // namespace quodra
