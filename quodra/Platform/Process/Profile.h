// A profile says what an executable is entitled to and how it is sandboxed. Profiles are property lists under the
// device root, which only its owner can write. Any thread may call anything here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Core/Error.h>
#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Process/Sandbox.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Where on the device applications are installed. What runs from here without a profile is sandboxed, so an installer
// stages and discards bundles in here too.
inline constexpr std::string_view kApplicationDirectories[] = {"/Applications", "/var/containers/Bundle"};

// A path of the device. Names in it that begin with "." are the installer's work in progress.
inline constexpr std::string_view kBundleContainersDirectory = "/var/containers/Bundle/Application";

// The bundle identifier that a process goes by, perhaps after a team's prefix.
inline constexpr std::string_view kApplicationIdentifierEntitlement = "application-identifier";

// As constructed, this is the profile of a process that has none: unsandboxed and entitled to nothing.
struct Profile {
  Dictionary entitlements = {};
  bool isPlatformBinary = false;
  std::optional<Sandbox> sandbox = {};

  bool operator==(const Profile&) const = default;
};

// Profiles are keyed by the executable's real path; the file need not exist yet. A change holds for the connections
// that are made after it.
QD_EXPORT Result<> writeProfile(const std::string& executable, const Profile& profile);

// Succeeds when there is none.
QD_EXPORT Result<> removeProfile(const std::string& executable);

// The profile of an installed executable lies in its bundle container, so that the two come and go together; one from
// writeProfile() overrides it. This makes that file, for the executable's path within the container.
struct ContainedProfile {
  std::string fileName;
  Bytes contents;
};
QD_EXPORT Result<ContainedProfile> containedProfile(std::string_view executable, const Profile& profile);

// Nothing when the executable has no profile. One that is damaged, or that others could have written, reads as a plain
// application's: it never lifts a sandbox.
QD_EXPORT Result<std::optional<Profile>> readProfile(const std::string& executable);

}  // namespace quodra
