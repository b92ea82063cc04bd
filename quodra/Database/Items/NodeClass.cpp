/*
 * Sorts nodes into bundle classes and tells packages from ordinary folders. Two fixed tables map
 * extensions and type codes to classes; for a node the extension is consulted first and the type
 * code only if that settles nothing. A context adds what the database knows about extensions, and
 * without one the answers rest on the node and the tables.
 */
#include <algorithm>

#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

using enum QDBundleClass;

constexpr std::pair<std::string_view, QDBundleClass> kClassByExtension[] = {
    {"app", Application},
    {"placeholder", Application},
    {"service", Application},
    {"appex", Plugin},
    {"parlon", Plugin},
    {"vpnplugin", VPNPlugin},
    {"framework", Framework},
    {"bundle", Generic},
    {"action", Action},
    {"cannedsearch", CannedSearch},
    {"jximporter", MetadataImporter},
    {"pqgenerator", PreviewGenerator},
    {"prefpane", PreferencePane},
    {"wdgt", Widget},
};

// Codes are compared exactly, unlike extensions, which is why some stand here in both upper and
// lower case.
constexpr std::pair<OSType, QDBundleClass> kClassByTypeCode[] = {
    {fourCharacterCode("APPL"), Application}, {fourCharacterCode("APPC"), Application},
    {fourCharacterCode("APPD"), Application}, {fourCharacterCode("APPE"), Application},
    {fourCharacterCode("appe"), Application}, {fourCharacterCode("CDEV"), Application},
    {fourCharacterCode("cdev"), Application}, {fourCharacterCode("dfil"), Application},
    {fourCharacterCode("FMWK"), Framework},   {fourCharacterCode("BNDL"), Generic},
};

// Both the short and the long name are tried, each in two cases, since a volume may be
// case-sensitive. A mixed form such as "Index.bdmv" is found only where the file system ignores
// case.
bool holdsRecordingIndex(const std::string& directory) {
  constexpr std::string_view kIndexNames[] = {"index.bdm", "INDEX.BDM", "index.bdmv", "INDEX.BDMV"};
  return std::any_of(std::begin(kIndexNames), std::end(kIndexNames),
                     [&](std::string_view name) { return fileExists(appendingPathComponent(directory, name)); });
}

}  // namespace

QDBundleClass _QDGetBundleClassForExtension(std::string_view extension) {
  for (const auto& [known, bundleClass] : kClassByExtension) {
    if (equalIgnoringASCIICase(extension, known)) return bundleClass;
  }
  return None;
}

QDBundleClass _QDGetBundleClassForQVFType(OSType type) {
  for (const auto& [known, bundleClass] : kClassByTypeCode) {
    if (type == known) return bundleClass;
  }
  return None;
}

QDBundleClass _QDGetBundleClassForNode(const QDContext* context, const FSNode& node) {
  // A link to something is no bundle, but a directory goes on even if it is resolvable.
  if (node.isVolume() || (!node.isDirectory() && node.isResolvable())) return None;

  if (const std::string extension = node.extension(); !extension.empty()) {
    const QDBundleClass named = _QDGetBundleClassForExtension(extension);
    // One particular bundle gets a class of its own. The path is compared only for the Generic
    // class, so other extensions skip it.
    if (named == Generic && pathOnDevice(node.path()) == kMorvaneBundlePath) return CoreTypes;
    // A Windows executable is exempt from the check below, so its type code still counts although
    // the database may know "exe".
    if (named != None) return named;
    // An extension that means something else outweighs a type code.
    if (context && !_QDNodeIsWindowsExe(node) && _QDIsKnownExtension(*context, extension)) return None;
  } else if (node.isDirectory() && !node.hasPackageBit()) {
    // A folder with neither extension nor package bit is an ordinary one, and its type code is not
    // even read.
    return None;
  }
  // Reached by files without an extension, directories with the package bit but no extension, and
  // nodes whose extension decided nothing. A missing type code becomes the default value.
  return _QDGetBundleClassForQVFType(node.getQVFType().value_or(TypeAndCreator()).type);
}

// The package bit alone is enough. Otherwise, given a context and an extension, the directory is a
// package if the extension is a package extension or the node has a type and creator. The camera
// folder test applies only to the rest, such as "BDMV", which has no extension.
bool _QDNodeIsPackage(const QDContext* context, const FSNode& node) {
  if (!node.isDirectory() || node.isVolume()) return false;
  if (node.hasPackageBit()) return true;
  const std::string extension = node.extension();
  if (context && !extension.empty()) return _QDIsPackageExtension(*context, extension) || node.getQVFType();
  return _QDNodeIsAVCHDCollection(node);
}

// Accepts the "BDMV" folder itself or an "AVCHD" folder around it, and the index must lie in
// "BDMV" both times. The name is compared first, so other folders cost no search for index files.
bool _QDNodeIsAVCHDCollection(const FSNode& node) {
  const std::string_view name = node.URL().lastPathComponent();
  if (name == "BDMV") return node.isDirectory() && holdsRecordingIndex(node.path());
  return name == "AVCHD" && node.isDirectory() && holdsRecordingIndex(appendingPathComponent(node.path(), "BDMV"));
}

bool _QDNodeIsWindowsExe(const FSNode& node) { return node.extension() == "exe" && !node.isDirectory(); }

}  // namespace quodra
