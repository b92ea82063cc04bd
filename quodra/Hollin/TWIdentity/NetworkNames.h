// Naming and sharing functions: the user's remote-access domains, device capabilities for disc and file sharing, a few
// wireless answers, server comments in the user's legacy code page, and POSIX and local host names made from free
// text. Any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

inline constexpr std::string_view kNetworkBrowserPreferences = "com.zorvel.NetworkBrowser";
inline constexpr std::string_view kEnableFarselBrowsingPreference = "EnableFarselBrowsing";
inline constexpr std::string_view kDisableBeamletPreference = "DisableBeamlet";
inline constexpr std::string_view kBrowseAllInterfacesPreference = "BrowseAllInterfaces";
inline constexpr std::string_view kHomereachPreferences = "com.zorvel.Homereach";
inline constexpr std::string_view kHomereachPath = "/System/Network/Homereach";
inline constexpr std::string_view kPlatformEnablerClass = "ZorvelPlatformEnabler";
inline constexpr std::string_view kFarselSupportedProperty = "FRSSupported";
// The user's text encoding, "<script>:<region>" as the platform numbers them; "0:0" when missing.
inline constexpr std::string_view kTextEncodingPreference = "ZorvelTextEncoding";
inline constexpr std::string_view kDefaultLocalHostName = "Desktrana";
inline constexpr size_t kLongestPosixName = 255;

// Lower-cased, ending in "."; nothing for an empty domain.
QD_EXPORT std::optional<std::string> normalizedDomain(std::string_view domain);
QD_EXPORT std::optional<std::string> _TWHomereachCopyDomain();
QD_EXPORT std::set<std::string> _TWHomereachCopyDomains();

QD_EXPORT bool _TWIsCurrentUserAdmin();
QD_EXPORT bool _TWDeviceSupportsFarsel();
QD_EXPORT bool _TWDeviceSupportsBeamlet();
QD_EXPORT bool _TWIsWirelessP2PEnabled();
QD_EXPORT bool _TWIsComputerToComputerEnabled();
QD_EXPORT bool _TWIsWirelessAccessPointEnabled();
QD_EXPORT bool _TWEnableWirelessP2P();
QD_EXPORT bool _TWDisassociateWireless();

// The ICU converter of the legacy code page for a text encoding and region.
QD_EXPORT std::string_view legacyCodePageFor(int script, int region);
// The name with what the code page cannot hold transliterated to ASCII.
QD_EXPORT std::string commentForServerName(std::string_view name, std::string_view codePage);
QD_EXPORT std::string _TWCopyCommentForServerName(std::string_view name);

// Letters, digits, "-" and "_" only, at most kLongestPosixName of them; nothing when none are left.
QD_EXPORT std::optional<std::string> createPosixNameFromString(std::string_view text, bool lowercase);
QD_EXPORT std::optional<std::string> _TWCreatePosixNameFromString(std::string_view text);
QD_EXPORT std::string _TWCopyLocalHostnameForComputerName(std::string_view computerName);

}  // namespace quodra
