// Real bundles on the disk, for tests. Describe one, then put it somewhere:
//
//   const BuiltBundle notes = BundleBuilder::application("Notes")
//                                 .documentType("Note", {"public.plain-text"})
//                                 .localizedName("de", "Notizen")
//                                 .plugin(BundleBuilder::plugin("Share", "com.example.sharing"))
//                                 .putInstalled();
//
// Nothing here touches the registry; LocalRegistry.h does. A failure ends the test.
#pragma once

#include <map>

#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra::test {

struct BuiltBundle {
  // Each call makes a new URL, which has nothing cached.
  URL url() const { return URL::file(path, true); }

  std::string identifier;
  std::string path;
  Dictionary item;  // As the installer would have it registered, with its plug-ins' items inside.
  std::vector<BuiltBundle> plugins;
};

class BundleBuilder {
 public:
  using Strings = std::vector<std::string>;

  // "Notes" gives Notes.app, version 1.0 of "com.example.notes", whose executable is a script.
  static BundleBuilder application(std::string_view name);
  // Share.appex. Unless it is given an identifier, its application's is put in front: "com.example.notes.share".
  static BundleBuilder plugin(std::string_view name, std::string_view extensionPoint);
  // Any other kind, such as "Kit.framework". It has no executable.
  explicit BundleBuilder(std::string_view fileName);

  // ---- Info.plist

  // An absent value removes the key.
  BundleBuilder& set(std::string_view key, Value value);
  BundleBuilder& append(std::string_view arrayKey, Value entry);
  BundleBuilder& identifier(std::string_view identifier);
  BundleBuilder& version(std::string_view version);
  BundleBuilder& displayName(std::string_view name) { return set("RBBundleDisplayName", name); }

  // `more` adds to the entry, or overrides what is in it. Claims are a viewer's.
  BundleBuilder& urlScheme(std::string_view scheme, const Dictionary& more = {});
  BundleBuilder& documentType(std::string_view name, const Strings& contentTypes, const Dictionary& more = {});
  BundleBuilder& exportedType(std::string_view type, const Strings& conformsTo, const Strings& extensions = {},
                              const Dictionary& more = {});
  BundleBuilder& importedType(std::string_view type, const Strings& conformsTo, const Strings& extensions = {},
                              const Dictionary& more = {});
  // With the entitlement that this takes.
  BundleBuilder& extensionPoint(std::string_view identifier, std::string_view name, std::string_view version = "1.0");

  // ---- Files

  BundleBuilder& file(std::string_view relativePath, std::string_view contents = {});
  BundleBuilder& executable(std::string_view contents);
  // Info.plist still names it.
  BundleBuilder& withoutExecutable();
  BundleBuilder& localizedString(std::string_view language, std::string_view key, std::string_view text);
  BundleBuilder& localizedName(std::string_view language, std::string_view name) {
    return localizedString(language, "RBBundleDisplayName", name);
  }
  BundleBuilder& plugin(BundleBuilder plugin);

  // ---- What the installer says

  BundleBuilder& entitlement(std::string_view name, Value value = true);
  BundleBuilder& installerValue(std::string_view key, Value value);
  BundleBuilder& storeMetadata(Dictionary metadata);
  BundleBuilder& placeholder() { return withoutExecutable().installerValue(itemKeys::kIsPlaceholder, true); }

  // ---- Putting it on the disk, in place of any bundle that is there

  // In a folder; a relative one lies in the scratch folder. This is also a package for the installer.
  BuiltBundle putIn(std::string_view folder = {}, std::string_view type = itemTypes::kUser) const;
  // In the device's /Applications.
  BuiltBundle putShipped() const;
  // As the installer leaves it: in a bundle container, with its records. A placeholder has a folder of its own there,
  // and is the parallel one when the application is installed already.
  BuiltBundle putInstalled(std::string_view type = itemTypes::kUser) const;

 private:
  BuiltBundle put(const std::string& folder, std::string_view type, const std::string& owner) const;
  std::string identifierWithin(const std::string& owner) const;

  std::string _fileName;
  std::string _name;
  bool _hasOwnIdentifier = false;
  Dictionary _info;
  std::optional<std::string> _executable;
  std::map<std::string, std::string> _files;
  std::map<std::string, Dictionary> _strings;  // By language.
  std::vector<BundleBuilder> _plugins;
  Dictionary _entitlements;
  Dictionary _installerValues;
  Dictionary _storeMetadata;
};

}  // namespace quodra::test
