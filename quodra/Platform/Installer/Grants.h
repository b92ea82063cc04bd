// What the device lets a package be and have. A package grants itself nothing: all of this comes from the owner's
// settings. Any thread.
#pragma once

#include <quodra/Platform/Installer/Package.h>

namespace quodra {

// The identifiers of the packages that are installed as system applications.
inline constexpr std::string_view kSystemApplicationsSetting = "SystemApplications";
// From an identifier, or "*" for all, to the names of the entitlements that such a bundle gets if it asks for them.
inline constexpr std::string_view kAllowedEntitlementsSetting = "AllowedEntitlements";

// Errno::Exists when an identifier is that of something shipped, or differs only in case from an installed one.
Result<> checkIdentifiersAreAvailable(const Package& package);

// One of itemTypes.
std::string_view grantedType(const PackagedBundle& application);

Dictionary grantedEntitlements(const PackagedBundle& bundle);

}  // namespace quodra
