// Versions of applications and of the system, packed so that one unsigned comparison orders them. Any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Export.h>

namespace quodra {

// From the top: 22 bits of major version, 21 of minor version, 21 of bug fix. Stored in records.
using QDVersionNumber = uint64_t;

// No version.
inline constexpr QDVersionNumber kQDVersionNumberNull = 0;

inline constexpr unsigned kVersionMinorShift = 21;
inline constexpr unsigned kVersionMajorShift = 42;
inline constexpr uint64_t kLargestMajorVersion = UINT64_MAX >> kVersionMajorShift;
inline constexpr uint64_t kLargestMinorVersion = (1 << kVersionMinorShift) - 1;  // Also the largest bug fix.

// A component that is too large gets its largest value.
constexpr QDVersionNumber _QDMakeVersionNumber(uint64_t major, uint64_t minor, uint64_t bugFix) {
  return std::min(major, kLargestMajorVersion) << kVersionMajorShift |
         std::min(minor, kLargestMinorVersion) << kVersionMinorShift | std::min(bugFix, kLargestMinorVersion);
}

// From the executable loader's form, whose components have 16, 8 and 8 bits.
constexpr QDVersionNumber _QDMakeVersionNumberFromVORLVersion(uint32_t packed) {
  return _QDMakeVersionNumber(packed >> 16, packed >> 8 & 0xFF, packed & 0xFF);
}

constexpr uint64_t _QDVersionNumberGetMajorComponent(QDVersionNumber version) { return version >> kVersionMajorShift; }
constexpr uint64_t _QDVersionNumberGetMinorComponent(QDVersionNumber version) {
  return version >> kVersionMinorShift & kLargestMinorVersion;
}
constexpr uint64_t _QDVersionNumberGetBugFixComponent(QDVersionNumber version) {
  return version & kLargestMinorVersion;
}

// -1, 0 or 1.
constexpr int _QDVersionNumberCompare(QDVersionNumber a, QDVersionNumber b) { return (a > b) - (a < b); }
constexpr uint32_t _QDVersionNumberHash(QDVersionNumber version) { return static_cast<uint32_t>(version); }

// Reads up to three dotted numbers from the first digit on: "v2.0b4" is 2.0, and "abc" is no version.
QD_EXPORT QDVersionNumber _QDGetVersionFromString(std::string_view text);

// "1.0" or "1.0.1"; nothing for no version.
QD_EXPORT std::optional<std::string> _QDVersionNumberCopyStringRepresentation(QDVersionNumber version);

// Both are read once. A device that does not say has no version and no build.
QD_EXPORT QDVersionNumber _QDVersionNumberGetCurrentSystemVersion();
QD_EXPORT const std::optional<std::string>& _QDGetCurrentSystemBuildVersionString();

}  // namespace quodra
