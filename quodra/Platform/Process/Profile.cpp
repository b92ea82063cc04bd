#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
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

constexpr std::pair<std::string_view, std::vector<std::string> Sandbox::*> kSandboxLists[] = {
    {"ReadablePaths", &Sandbox::readablePaths},
    {"WritablePaths", &Sandbox::writablePaths},
    {"DeniedServices", &Sandbox::deniedServices},
    {"AllowedServices", &Sandbox::allowedServices},
};

std::string profilePath(const std::string& executable) {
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
  return format("%@/%@/%@", containers, inside.substr(0, slash), containedProfileName(inside.substr(slash + 1)));
}

Result<FileDescriptor> openProfile(const std::string& executable) {
  Result<FileDescriptor> file = openForReading(profilePath(executable));
  const auto contained = file.is(Errno::NoSuchFile) ? containedProfilePath(executable) : std::nullopt;
  return contained ? openForReading(*contained) : std::move(file);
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
  sandbox.isApplication = value[kApplicationKey].boolean().value_or(true);
  sandbox.container = value[kContainerKey].copyString().value_or("");
  for (const auto& [key, list] : kSandboxLists) {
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
  return removed.is(Errno::NoSuchFile) ? Result<>() : removed;
}

Result<std::optional<Profile>> readProfile(const std::string& executable) {
  const auto file = openProfile(executable);
  if (file.is(Errno::NoSuchFile)) return std::optional<Profile>();
  QD_TRY(file.status());

  const FileStatus status = QD_TRY(fileStatus(file->get()));
  const bool isProtected = isTrustedUser(status.st_uid) && !(status.st_mode & (S_IWGRP | S_IWOTH));
  const Value root = readPropertyList(QD_TRY(readFile(file->get()))).value_or(Value());
  if (!isProtected || !root.dictionary()) {
    QD_LOG_ERROR(kPlatformLog, "The profile of %{public}@ is damaged, or others can write to it.", executable);
    return std::optional(Profile{.sandbox = Sandbox{}});
  }
  return std::optional(
      Profile{root[kEntitlementsKey].entries(), root[kPlatformBinaryKey].isTrue(), sandboxFrom(root[kSandboxKey])});
}

}  // namespace quodra
