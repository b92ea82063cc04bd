#include <quodra/Base/Bundles/BundleUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

// False when the visitor has had enough.
bool enumerate(const URL& directory, EnumerationDepth depth, FunctionRef<bool(const Result<URL>&)> visit) {
  const auto names = listDirectory(directory.fileSystemPath().value_or(""));
  if (!names) {
    QD_LOG_ERROR(kDefaultLog, "Error (non-fatal) enumerating %{private}@: %{public}@/%li", directory,
                 names.error().domain(), names.error().code());
    return visit(fail(names.error()));
  }
  for (const std::string& name : *names) {
    const bool isDirectory = directoryExists(appendingPathComponent(directory.path(), name), Links::NoFollow);
    const URL item = directory.appendingPathComponent(name, isDirectory);
    if (!visit(item)) return false;
    if (isDirectory && depth == EnumerationDepth::Descendants && !enumerate(item, depth, visit)) return false;
  }
  return true;
}

}  // namespace

const std::optional<Bundle>& _QDGetBundle() {
  static const auto& bundle =
      *new std::optional<Bundle>(Bundle::open(URL::file(devicePath(kFrameworkBundlePath), /*isDirectory=*/true)));
  return bundle;
}

std::vector<Bundle> XRBBundleCreateBundlesFromDirectory(const URL& directory, std::string_view bundleType) {
  std::vector<Bundle> bundles = Bundle::inDirectory(directory, bundleType);
  if (bundleType.empty()) std::erase_if(bundles, [](const Bundle& bundle) { return !bundle.identifier(); });
  return bundles;
}

std::optional<std::string> XRBURLCopyRelativeFileSystemPath(const URL& base, const URL& url) {
  const auto relative = pathRelativeTo(url.path(), base.path());
  if (!relative) return std::nullopt;
  return std::string(*relative) + (url.hasDirectoryPath() ? "/" : "");
}

void XRBURLEnumerate(const URL& directory, EnumerationDepth depth, FunctionRef<bool(const Result<URL>&)> visit) {
  enumerate(directory, depth, visit);
}

}  // namespace quodra
