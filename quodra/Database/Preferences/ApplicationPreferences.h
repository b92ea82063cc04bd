// What the user chose for one copy of an application. The file is read once, so only this process's own changes show
// later. Any thread. The getters fail with NoValue when nothing is recorded.
#pragma once

#include <quodra/Base/FSNode/FSNode.h>
#include <quodra/Base/Status.h>

namespace quodra {

// A caller that must not touch the file passes a state other than this, and sees only what is loaded already.
inline constexpr int kPrefsStateDefault = -1;

void _QDPrefsInit(int state = kPrefsStateDefault);

// Architectures are "i386" and "x86_64"; any other is BadParameter.
Result<std::string_view> _QDPrefsGetApplicationArchitectureForCPUArchitecture(std::string_view bundleIdentifier,
                                                                              const FSNode& application,
                                                                              std::string_view cpuArchitecture,
                                                                              int state = kPrefsStateDefault);
// Without an architecture this clears the choice.
Result<> _QDPrefsSetApplicationArchitectureForCPUArchitecture(std::string_view bundleIdentifier,
                                                              const FSNode& application,
                                                              std::string_view cpuArchitecture,
                                                              std::optional<std::string_view> architecture);

enum class ApplicationCapability : uint32_t { HighResolution = 0, Idle = 1, Launch = 2 };

struct CapabilitySwitches {
  bool disabled = false;
  bool secondary = false;

  bool operator==(const CapabilitySwitches&) const = default;
};

// The identifier is empty for an application that has none.
Result<CapabilitySwitches> _QDPrefsGetApplicationCapabilityIsDisabled(ApplicationCapability capability,
                                                                      std::string_view bundleIdentifier,
                                                                      const URL& application);
Result<> _QDPrefsSetApplicationCapabilityIsDisabled(ApplicationCapability capability, std::string_view bundleIdentifier,
                                                    const URL& application, CapabilitySwitches switches);

}  // namespace quodra
