// The kinds of bundle that the registry tells apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace quodra {

// What QDBundleProxy::bundleType() answers.
inline constexpr std::string_view QDUserApplicationType = "User";
inline constexpr std::string_view QDSystemApplicationType = "System";
inline constexpr std::string_view QDInternalApplicationType = "Internal";
inline constexpr std::string_view QDHiddenAppType = "Hidden";
inline constexpr std::string_view QDSystemAppPlaceholderType = "SystemAppPlaceholder";
inline constexpr std::string_view QDVPNPluginType = "VPNPlugin";
inline constexpr std::string_view QDKavletType = "KavletPlugin";

// What to look for or to list. The numbers cross between processes.
enum class QDBundleType : uint32_t {
  Any = 0,          // An application or a placeholder; in a lookup, failing those, a VPN plug-in.
  Application = 1,  // One that is installed.
  Placeholder = 3,  // What stands for an application while it is being installed.
  UnrestrictedApplication = 4,
  VPNPlugin = 5,
  KavletPlugin = 6,
  SystemPlaceholder = 7,  // What stands for a system application that was removed.
};

enum class QDApplicationType : uint32_t { User = 0, System = 1, Internal = 2 };

}  // namespace quodra
