/*
 * Finds the icon that a bundle's dictionary names and reads it with the peer's own access. The
 * names are tried in turn within the resource folder, and the first file that can be read is the
 * answer.
 */
#include <programs/platformd/IconCache/BundleIcon.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Icons/IconKeys.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra::platformd {
namespace {

constexpr size_t kLargestIcon = size_t{8} << 20;

// An icon is a name, or a dictionary with a name or a list of them.
std::vector<std::string> namesOf(const Value& icon) {
  // The listed names come first, so a single name is tried after them.
  std::vector<std::string> names = icon[kRBBundleIconFilesKey].strings();
  if (const std::string* name = icon.string() ? icon.string() : icon[kRBBundleIconNameKey].string()) {
    names.push_back(*name);
  }
  return names;
}

Result<Bytes> readInside(const ProcessIdentity& peer, const std::string& realFolder, const std::string& name) {
  const OpenedFile file = QD_TRY(peer.open(appendingPathComponent(realFolder, name), FileAccess::Read));
  // Judged by the path of the file that was opened, so a name such as "../other/icon" is refused
  // if it leads out of the folder.
  if (!pathRelativeTo(file.path, realFolder)) return fail(Errno::AccessDenied);
  return readFile(file.descriptor.get(), kLargestIcon);
}

}  // namespace

bool hasAlternateIcon(const Dictionary& icons, std::string_view name) {
  return icons[kRBBundleAlternateIconsKey][name].exists();
}

Result<Bytes> readBundleIcon(const ProcessIdentity& peer, const std::string& resourceFolder, const Dictionary& icons,
                             const std::optional<std::string>& preferredName) {
  // An unknown preferred name falls back to the primary icon, but a known one whose files cannot
  // be read does not.
  const Value& icon = preferredName && hasAlternateIcon(icons, *preferredName)
                          ? icons[kRBBundleAlternateIconsKey][*preferredName]
                          : icons[kRBBundlePrimaryIconKey];
  // Every failure looks the same, so that a peer learns nothing of files beyond its reach.
  if (const Result<OpenedFile> folder = peer.open(resourceFolder, FileAccess::Read)) {
    for (const std::string& name : namesOf(icon)) {
      // For names A and B the order is A, A.png, B, B.png.
      for (const char* suffix : {"", ".png"}) {
        if (Result<Bytes> contents = readInside(peer, folder->path, name + suffix)) return contents;
      }
    }
  }
  return fail(PlatformError::FileNotFound);
}

}  // namespace quodra::platformd
