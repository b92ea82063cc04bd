/*
 * Stores what an executable is entitled to, and its sandbox, as XML property lists named by
 * digests of paths. A profile is looked for first in the device's profile folder, then in the
 * bundle container that holds the executable. Reading also judges who could have written the file:
 * one that others could change, or that cannot be decoded, yields an empty sandbox without
 * entitlements instead of an error. Writing and reading share the keys and the naming functions,
 * so these must change together.
 */
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/SystemCalls.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Process/Profile.h>
#include <quodra/Platform/Process/UserAccess.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kDirectory = "/Library/Profiles";

constexpr std::string_view kExecutableKey = "Executable";  // For people: the file's name is a digest.
constexpr std::string_view kEntitlementsKey = "Entitlements";
constexpr std::string_view kPlatformBinaryKey = "PlatformBinary";
constexpr std::string_view kSandboxKey = "Sandbox";
constexpr std::string_view kApplicationKey = "Application";
constexpr std::string_view kContainerKey = "Container";

// Both sandboxValue() and sandboxFrom() walk this table, so a list added here is written and read
// alike.
constexpr std::pair<std::string_view, std::vector<std::string> Sandbox::*> kSandboxLists[] = {
    {"ReadablePaths", &Sandbox::readablePaths},
    {"WritablePaths", &Sandbox::writablePaths},
    {"DeniedServices", &Sandbox::deniedServices},
    {"AllowedServices", &Sandbox::allowedServices},
};

std::string profilePath(const std::string& executable) {
  // Resolving first lets a link and its target share one profile; the digest turns a path of any
  // length into a single file name.
  return format("%@/%@.plist", devicePath(kDirectory), hexEncoded(sha256(asBytes(resolvedPath(executable)))));
}

std::string containedProfileName(std::string_view executable) {
  return format("Profile-%@.plist", hexEncoded(sha256(asBytes(executable))));
}

// Nothing for an executable that is not installed, or not yet, or no longer.
std::optional<std::string> containedProfilePath(const std::string& executable) {
  const std::string containers = devicePath(kBundleContainersDirectory);
  const std::string path = resolvedPath(executable);
  const std::string_view inside = pathRelativeTo(path, containers).value_or("");
  const size_t slash = inside.find('/');
  if (slash == std::string_view::npos || inside.starts_with('.')) return std::nullopt;
  // With the executable at AB12/Some.app/Some below the containers folder, this gives
  // AB12/Profile-<digest>.plist, the digest being that of "Some.app/Some". The name thus does not
  // depend on what the container's folder is called.
  return format("%@/%@/%@", containers, inside.substr(0, slash), containedProfileName(inside.substr(slash + 1)));
}

// Only the trusted users could have written it.
bool isProtected(const FileStatus& status) {
  // Mode 0644 passes; 0664 and 0777 do not.
  return isTrustedUser(status.st_uid) && !(status.st_mode & (S_IWGRP | S_IWOTH));
}

struct ProfileFile {
  FileDescriptor descriptor;
  bool isProtected;  // The file, and every folder on its way from the device root.
};

// Walks from the device root one folder at a time, so that the file read is the file judged. A folder that others can
// write, even a sticky one, lets them put another file in the profile's place; a link on the way is not followed, and
// what it leads to counts as written by others.
Result<ProfileFile> openProfileFile(const std::string& path) {
  const std::optional<std::string> onDevice = pathOnDevice(path);
  if (!onDevice) return fail(Errno::InvalidArgument);
  FileDescriptor folder = QD_TRY(openAt(AT_FDCWD, deviceRoot(), O_PATH | O_DIRECTORY));
  // The root itself counts too: whoever can write there could replace the first folder on the way.
  bool isSound = isProtected(QD_TRY(fileStatus(folder.get())));
  const auto names = pathComponents(*onDevice);
  for (size_t index = 0; index < names.size(); ++index) {
    const bool isLast = index + 1 == names.size();
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO, which the check
    // for a regular file then refuses.
    const int flags = isLast ? O_RDONLY | O_NONBLOCK | O_NOFOLLOW : O_PATH | O_NOFOLLOW | O_DIRECTORY;
    auto next = openAt(folder.get(), std::string(names[index]), flags);
    // O_NOFOLLOW reports a link as LinkLoop for the last name, but as NotDirectory for a folder,
    // where O_DIRECTORY is set as well.
    if (next.is(Errno::LinkLoop) || next.is(Errno::NotDirectory)) {
      return ProfileFile{QD_TRY(openForReading(path)), false};
    }
    folder = QD_TRY(std::move(next));
    // One unprotected step settles the verdict for good. The last round judges the profile itself,
    // which `folder` holds from then on.
    isSound = isSound && isProtected(QD_TRY(fileStatus(folder.get())));
  }
  if (!S_ISREG(QD_TRY(fileStatus(folder.get())).st_mode)) return fail(Errno::InvalidArgument);
  return ProfileFile{std::move(folder), isSound};
}

Result<ProfileFile> openProfile(const std::string& executable) {
  Result<ProfileFile> file = openProfileFile(profilePath(executable));
  // Only a missing file leads on to the container; any other error is returned, so a profile in
  // the device's folder takes precedence even when it cannot be opened.
  const auto contained = file.is(Errno::NoSuchFile) ? containedProfilePath(executable) : std::nullopt;
  return contained ? openProfileFile(*contained) : std::move(file);
}

Value sandboxValue(const std::optional<Sandbox>& sandbox) {
  if (!sandbox) return {};
  Dictionary entries{{kApplicationKey, sandbox->isApplication}, {kContainerKey, sandbox->container}};
  for (const auto& [key, list] : kSandboxLists) entries.set(key, Value::arrayOf((*sandbox).*list));
  return entries;
}

// What is missing keeps its default.
std::optional<Sandbox> sandboxFrom(const Value& value) {
  if (!value.exists()) return std::nullopt;
  Sandbox sandbox;
  // A sandbox that does not say counts as an application's.
  sandbox.isApplication = value[kApplicationKey].boolean().value_or(true);
  sandbox.container = value[kContainerKey].copyString().value_or("");
  for (const auto& [key, list] : kSandboxLists) {
    // An entry of another type is passed over like a missing one, while an empty array does
    // replace the default.
    if (value[key].array()) sandbox.*list = value[key].strings();
  }
  return sandbox;
}

Result<Bytes> encodeProfile(std::string_view executable, const Profile& profile) {
  const Dictionary entries{{kExecutableKey, executable},
                           {kEntitlementsKey, profile.entitlements},
                           {kPlatformBinaryKey, profile.isPlatformBinary},
                           {kSandboxKey, sandboxValue(profile.sandbox)}};
  return writePropertyList(entries, PropertyListFormat::XML);
}

}  // namespace

// `executable` must be relative to the container's folder, since containedProfilePath() digests
// only that part; a full path would give a name that is not looked for.
Result<ContainedProfile> containedProfile(std::string_view executable, const Profile& profile) {
  Bytes contents = QD_TRY(encodeProfile(executable, profile));
  return ContainedProfile{containedProfileName(executable), std::move(contents)};
}

Result<> writeProfile(const std::string& executable, const Profile& profile) {
  const Bytes bytes = QD_TRY(encodeProfile(resolvedPath(executable), profile));
  QD_TRY(makeDeviceDirectory(kDirectory));
  return writeFileAtomically(profilePath(executable), bytes, kSharedFileMode);
}

Result<> removeProfile(const std::string& executable) {
  const auto removed = removeFile(profilePath(executable));
  // Removing a profile that is not there succeeds, so this may be repeated.
  return removed.is(Errno::NoSuchFile) ? Result<>() : removed;
}

Result<std::optional<Profile>> readProfile(const std::string& executable) {
  const auto file = openProfile(executable);
  if (file.is(Errno::NoSuchFile)) return std::optional<Profile>();
  QD_TRY(file.status());

  const Value root = readPropertyList(QD_TRY(readFile(file->descriptor.get()))).value_or(Value());
  // Text that is no property list has become an empty value by now and fails the dictionary test.
  // The caller gets a profile, not nothing, because nothing would let it go on to its rules for
  // executables without one, which can end without a sandbox.
  if (!file->isProtected || !root.dictionary()) {
    QD_LOG_ERROR(kPlatformLog, "The profile of %{public}@ is damaged, or others can write to it.", executable);
    return std::optional(Profile{.sandbox = Sandbox{}});
  }
  return std::optional(
      Profile{root[kEntitlementsKey].entries(), root[kPlatformBinaryKey].isTrue(), sandboxFrom(root[kSandboxKey])});
}

}  // namespace quodra
