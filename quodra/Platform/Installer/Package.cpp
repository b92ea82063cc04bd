#include <algorithm>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Files/FileTree.h>
#include <quodra/Platform/Installer/InstalledItems.h>
#include <quodra/Platform/Installer/Package.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Log/Log.h>
#include <quodra/Platform/Process/ProcessIdentity.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr std::string_view kApplicationExtension = "app";
constexpr std::string_view kInfoPlistFile = "Info.plist";

template <class... Arguments>
Failure malformed(std::string_view pattern, const Arguments&... arguments) {
  return fail(Errno::InvalidArgument, format(pattern, arguments...));
}

Failure uncopied(const std::string& source, const Error& cause) {
  return fail(
      cause.withDescription(format("The package at %@ cannot be copied: %@", source, cause.localizedDescription())));
}

// The daemon reads an installed bundle with its own rights, so no link may lead out of it.
Result<> admitItem(const Credentials& sender, int descriptor, const FileStatus& status) {
  if (S_ISLNK(status.st_mode)) {
    const std::string target = QD_TRY(readSymbolicLink("", descriptor));
    if (!isContainedRelativePath(target)) return malformed("The link to %@ leads out of its folder.", target);
    return {};
  }
  const bool mayRead = userMayAccess(sender, descriptor, FileAccess::Read) &&
                       (!S_ISDIR(status.st_mode) || userMayAccess(sender, descriptor, FileAccess::Search));
  if (!mayRead) return fail(Errno::AccessDenied);
  return {};
}

mode_t installedPermissions(const FileStatus& status) {
  return S_ISDIR(status.st_mode) || (status.st_mode & S_IXUSR) ? kSharedDirectoryMode : kSharedFileMode;
}

// Answers the number of bytes copied.
Result<uint64_t> copyPackage(int source, const ProcessIdentity& sender, const std::string& destination,
                             FunctionRef<void(double)> progress) {
  const uint64_t expected = treeSize(descriptorPath(source) + "/.").value_or(0);
  uint64_t copied = 0;
  const CopyOptions options{
      .admit = [&](int item, const FileStatus& status) { return admitItem(sender.credentials(), item, status); },
      .progress = [&](uint64_t bytes) -> Result<> {
        copied = bytes;
        progress(static_cast<double>(bytes) / static_cast<double>(std::max(bytes, expected)));
        return {};
      },
      .permissions = installedPermissions};
  QD_TRY(copyTreeAt(source, AT_FDCWD, destination, options));
  return copied;
}

// The real path, since that is what a profile goes by. One that nobody may run is installed all the same, as the
// package asks, but it could never be started, so the log says so now rather than leave a bare refusal to the first
// open. The package may yet be refused for something else, so the line does not say that it was installed.
Result<std::string> executableOf(const Bundle& bundle, const std::string& folder, std::vector<std::string>& warnings) {
  // The description names the file looked for, and why that one, since a package is mended by its Info.plist.
  const std::string_view bundleName = lastPathComponent(bundle.path());
  const std::optional<std::string> named = bundle.infoString(kRBBundleExecutableKey);
  const std::optional<URL> url = bundle.executableURL();
  if (!url && !named)
    return malformed("%@ has no executable: its Info.plist names none in RBBundleExecutable, and it holds no file %@.",
                     bundleName, deletingPathExtension(bundleName));
  const std::string name = named.value_or(std::string(deletingPathExtension(bundleName)));
  if (!url)
    return malformed("%@ has no executable: it holds no file %@, which RBBundleExecutable names.", bundleName, name);
  const std::string path = resolvedPath(url->path());
  if (!pathRelativeTo(path, bundle.path()))
    return malformed("%@ has no executable: %@ leads out of the bundle.", bundleName, name);
  if (const Result<FileDescriptor> readable = openForReading(path); !readable)
    return malformed("%@ has no executable: %@ cannot be read: %@", bundleName, name,
                     readable.error().localizedDescription());
  const std::string relative(*pathRelativeTo(path, folder));
  if (const Result<FileStatus> status = fileStatus(path);
      status && !(status->st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
    std::string warning =
        format("The executable %@ has no execute permission: once installed, it cannot be started", relative);
    QD_LOG_ERROR(kPlatformLog, "%@", warning);
    warnings.push_back(std::move(warning));
  }
  return relative;
}

Result<Dictionary> requestedEntitlements(const Bundle& bundle) {
  for (const std::string_view name : {kEntitlementsFile, kPlaceholderEntitlementsFile}) {
    Result<Dictionary> entitlements = readDictionaryFile(appendingPathComponent(bundle.path(), name));
    if (entitlements) return entitlements;
    if (!entitlements.is(Errno::NoSuchFile))
      return malformed("The %@ of %@ cannot be read.", name, lastPathComponent(bundle.path()));
  }
  return Dictionary();
}

Result<PackagedBundle> inspectBundle(const Bundle& bundle, const std::string& folder, bool isPlaceholder,
                                     std::vector<std::string>& warnings) {
  const std::string_view name = lastPathComponent(bundle.path());
  const std::optional<std::string> identifier = bundle.identifier();
  if (!identifier) {
    const std::string info = appendingPathComponent(bundle.path(), kInfoPlistFile);
    if (const Result<Dictionary> read = readDictionaryFile(info); !read && !read.is(Errno::NoSuchFile))
      return malformed("%@/%@ cannot be read: %@", name, kInfoPlistFile, read.error().localizedDescription());
    return malformed("%@ has no Info.plist with a bundle identifier.", name);
  }
  if (!bundleContainerPath(*identifier)) return malformed("\"%@\" cannot be the identifier of %@.", *identifier, name);

  PackagedBundle packaged{*identifier, std::string(*pathRelativeTo(bundle.path(), folder)), {}, {}};
  if (!isPlaceholder) packaged.executable = QD_TRY(executableOf(bundle, folder, warnings));
  packaged.requestedEntitlements = QD_TRY(requestedEntitlements(bundle));
  return packaged;
}

// A plug-in's identifier names its data container, so it must lie within its application's.
Result<> inspectPlugIns(const Bundle& application, const std::string& folder, Package& package) {
  const std::string prefix = package.application.identifier + ".";
  const URL plugIns = application.url().appendingPathComponent(kPlugInsFolder, true);
  for (const Bundle& bundle : Bundle::inDirectory(plugIns, kPlugInExtension)) {
    PackagedBundle plugIn = QD_TRY(inspectBundle(bundle, folder, package.isPlaceholder, package.warnings));
    if (!plugIn.identifier.starts_with(prefix))
      return malformed("The plug-in identifier %@ does not begin with \"%@\".", plugIn.identifier, prefix);
    if (std::ranges::count(package.plugIns, plugIn.identifier, &PackagedBundle::identifier) != 0)
      return malformed("Two plug-ins have the identifier %@.", plugIn.identifier);
    package.plugIns.push_back(std::move(plugIn));
  }
  return {};
}

}  // namespace

Result<Package> receivePackage(const std::string& source, const ProcessIdentity& sender, const std::string& folder,
                               bool isPlaceholder, FunctionRef<void(double)> progress) {
  const Result<OpenedFile> original = sender.open(source, FileAccess::Read);
  if (!original) return uncopied(source, original.error());
  const std::string_view name = lastPathComponent(original->path);
  const bool isFolder = S_ISDIR(QD_TRY(fileStatus(original->descriptor.get())).st_mode);
  if (!isFolder || !equalIgnoringASCIICase(pathExtension(name), kApplicationExtension))
    return malformed("%@ is not an application's bundle folder.", source);

  const std::string realFolder = QD_TRY(canonicalPath(folder));
  const std::string copy = appendingPathComponent(realFolder, name);
  const Result<uint64_t> size = copyPackage(original->descriptor.get(), sender, copy, progress);
  if (!size) return uncopied(source, size.error());

  const std::optional<Bundle> bundle = Bundle::open(URL::file(copy, true));
  if (!bundle) return fail(Errno::NoSuchFile);
  isPlaceholder = isPlaceholder || bundle->infoDictionary()[itemKeys::kIsPlaceholder].isTrue();
  std::vector<std::string> warnings;
  PackagedBundle application = QD_TRY(inspectBundle(*bundle, realFolder, isPlaceholder, warnings));
  Package package{std::move(application), {}, isPlaceholder, *size, std::move(warnings)};
  QD_TRY(inspectPlugIns(*bundle, realFolder, package));
  return package;
}

}  // namespace quodra
