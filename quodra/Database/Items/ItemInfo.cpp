/*
 * Collects what the node itself and the database say of an item, and builds the type data from
 * which a handler is chosen. _QDCopyInfoForNode fills in what the node alone can tell, then hands
 * over to an ItemInspector, which classifies the item, searches for its bundle record at most
 * once, and finds its binding last. The requests decide which of the costlier steps run, so a flag
 * that is absent from the result may simply not have been asked for.
 */
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Items/PackageExtensions.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

constexpr TypeAndCreator kUnknownCodes{kUnknownOSType, kUnknownOSType};

// Each mask names the requests that make a test necessary, and has() is true if one of them is
// present. The package test is the widest: an application is first recognized as a package, an
// icon is bound only for a file or package, and a package's codes are read differently from a
// file's.
constexpr InfoRequests kWantsBasicFlags = InfoRequest::BasicFlags | InfoRequest::AllFlags;
constexpr InfoRequests kWantsApplicationFlags = InfoRequest::ApplicationFlags | InfoRequest::AllFlags;
constexpr InfoRequests kWantsApplicationTest = kWantsBasicFlags | kWantsApplicationFlags | InfoRequest::Icon;
constexpr InfoRequests kWantsPackageTest = kWantsApplicationTest | InfoRequest::TypeAndCreator;

// The flags that only a bundle's record knows.
constexpr ItemFlags kRecordedFlags = ItemFlag::NativeApp | ItemFlag::ClassicApp | ItemFlag::PrefersNative |
                                     ItemFlag::PrefersClassic | ItemFlag::Scriptable | ItemFlag::Services |
                                     ItemFlag::UnsupportedFormat;

constexpr std::pair<ArchitectureFlag, ItemFlag> kArchitectures[] = {
    {ArchitectureFlag::PPC, ItemFlag::PPC},
    {ArchitectureFlag::I386, ItemFlag::I386},
    {ArchitectureFlag::PPC64, ItemFlag::PPC64},
    {ArchitectureFlag::X86_64, ItemFlag::X86_64},
};

// The first key that is true decides.
constexpr std::pair<std::string_view, ItemFlags> kEnvironmentKeys[] = {
    {"QDRequiresClassic", ItemFlag::ClassicApp},
    {"QDRequiresPelmorn", ItemFlag::NativeApp},
    {"QDPrefersPelmorn", ItemFlag::NativeApp | ItemFlag::PrefersNative},
    {"QDPrefersClassic", ItemFlag::NativeApp | ItemFlag::PrefersClassic},
};

// The keys go before everything else, in table order: with both QDRequiresClassic and
// QDPrefersPelmorn true, the result is ClassicApp alone. Next comes the prefersNative default, and
// then a dictionary with any content counts as native. An empty dictionary gives a package no flag
// at all, and for other items requiresClassic decides.
ItemFlags environmentFlags(const Dictionary& info, ApplicationDefaults defaults) {
  for (const auto& [key, flags] : kEnvironmentKeys) {
    if (_QDGetBooleanFromDict(info, key)) return flags;
  }
  if (defaults.prefersNative) return ItemFlag::NativeApp | ItemFlag::PrefersNative;
  if (!info.empty()) return ItemFlag::NativeApp;
  if (defaults.isPackage) return {};
  return defaults.requiresClassic ? ItemFlag::ClassicApp : ItemFlag::NativeApp;
}

// Fills in the part of an item's information that takes the database.
class ItemInspector {
 public:
  ItemInspector(QDContext& context, RegistrationOptions lookup, const FSNode& node, InfoRequests requests,
                QDItemInfo& info)
      : _context(context),
        _lookup(lookup),
        _node(node),
        _requests(requests),
        _class(_QDGetBundleClassForNode(&context, node)),
        _info(info) {}

  // The order matters. The first step sets the flags that bind() reads, and it alone searches for
  // the record, so the recorded flags are taken only if that step needed a record and found one.
  void inspect(QDBinding* binding) {
    _node.isDirectory() ? inspectDirectory() : inspectFile();
    if (_record) takeRecordedFlags();
    const bool wantsBinding = binding || _requests.has(InfoRequest::Icon);
    // A symbolic link, a volume and a plain directory have neither flag and get no binding.
    // Package is set only under kWantsPackageTest, so passing `binding` without one of those
    // requests leaves it empty for a package.
    if (wantsBinding && _info.flags.has(ItemFlag::File | ItemFlag::Package)) bind(binding);
  }

 private:
  void inspectDirectory() {
    _info.flags |= ItemFlag::Container;
    // A volume ends here, so it is never reported as a package or an application.
    if (_node.isVolume()) return _info.flags.set(ItemFlag::Volume, _requests.has(kWantsBasicFlags));
    if (!_requests.has(kWantsPackageTest) || !_QDNodeIsPackage(&_context, _node)) return;

    _info.flags |= ItemFlag::Package;
    if (_requests.has(InfoRequest::TypeAndCreator)) {
      if (_class != QDBundleClass::None && _class != QDBundleClass::Framework) findRecord();
      // Without a record the call falls back on its own lookup for an application, or on the
      // node's codes.
      _info.codes = _QDGetNodePkgInfo(_context, _node, _record ? &*_record : nullptr);
    }
    if (_class != QDBundleClass::Application || !_requests.has(kWantsApplicationTest)) return;

    _info.flags |= ItemFlag::Application;
    // A record supplies these flags later, through takeRecordedFlags. Only an application without
    // one has its property list read.
    if (_requests.has(kWantsApplicationFlags) && !findRecord()) {
      const Value dictionary = _node.bundleInfoDictionary().value_or(Value());
      _info.flags |= _QDGetApplicationFlagsFromPlist(dictionary.entries(), {.isPackage = true});
    }
  }

  void inspectFile() {
    const bool isApplication = _class == QDBundleClass::Application;
    _info.flags |= _node.isSymbolicLink() ? ItemFlag::Symlink : ItemFlag::File;
    _info.flags.set(ItemFlag::Alias, _node.isResolvable());
    _info.flags.set(ItemFlag::Application, isApplication);

    if (_requests.has(kWantsBasicFlags) && _node.isExecutable()) _info.flags |= ItemFlag::Executable;
    if (_requests.has(InfoRequest::TypeAndCreator)) _info.codes = _node.getQVFType().value_or(kUnknownCodes);
    // An application that is a single file has no property list read here. Without a record it is
    // marked as unsupported; with one, the record's own flag decides.
    if (isApplication && _requests.has(kWantsApplicationFlags) && !findRecord())
      _info.flags |= ItemFlag::UnsupportedFormat;
  }

  bool findRecord() {
    // The flag is raised before the search, so a search that found nothing is not repeated by the
    // next caller.
    if (!std::exchange(_hasSearched, true))
      _record = copyBundle(_context.db(), findBundleOfNode(_context, _node, _lookup));
    return _record.has_value();
  }

  void takeRecordedFlags() {
    // The mask keeps the record from adding flags, such as Package or Invisible, that were settled
    // from the node.
    _info.flags |= _record->_itemFlags & kRecordedFlags;
    for (const auto& [architecture, flag] : kArchitectures)
      _info.flags.set(flag, _record->_archFlags.has(architecture));
    _info.isApplet = _record->_bundleFlags.has(BundleFlag::Applet);
  }

  // A failed evaluation counts as an empty binding, which is also what the caller receives. A
  // binding without claim data leaves the claim and icon unset.
  void bind(QDBinding* binding) {
    const bool isApplication = _info.flags.has(ItemFlag::Application);
    const QDBinding found =
        _QDGetBindingForNode(_context, _node, {}, isApplication ? Role::Shell : kAllRoles, QDBundleClass::None,
                             isApplication ? kApplicationBindingOptions : BindingOptions())
            .value_or(QDBinding());
    if (binding) *binding = found;
    if (!found.claimData) return;
    _info.claim = found.claim;
    _info.iconFileName = copyString(_context.db(), found.claimData->iconFiles.front());
    // Only the file name is kept of a relative path: "Icons/Doc.icns" becomes "Doc.icns".
    if (_info.iconFileName && found.claimData->flags.has(ClaimFlag::RelativeIconPath))
      _info.iconFileName = std::string(lastPathComponent(*_info.iconFileName));
  }

  QDContext& _context;
  const RegistrationOptions _lookup;
  const FSNode& _node;
  const InfoRequests _requests;
  const QDBundleClass _class;
  QDItemInfo& _info;
  bool _hasSearched = false;
  std::optional<QDBundleData> _record;
};

// Unlike _QDNodeIsPackage this leaves declared package types out: finding the best type considers those.
bool isTypedAsPackage(const QDContext& context, const FSNode& directory, std::string_view extension) {
  // The package bit is enough by itself. Without it a directory needs an extension, and even one
  // that has type codes is no package if its name has none.
  if (directory.hasPackageBit()) return true;
  return !extension.empty() && (_QDIsHardPackageExtension(extension) ||
                                _QDIsClaimedPackageExtension(context, extension) || directory.getQVFType());
}

// The first match wins, so a volume is not tested for being a package. Only a package gets type
// and creator codes; the other kinds leave those fields as they were.
void describeDirectory(const QDContext& context, const FSNode& node, QDTypeData& data) {
  if (node.isVolume()) {
    data.contentType = kGXTypeVolume;
  } else if (_QDNodeIsAVCHDCollection(node)) {
    data.contentType = kGXTypeAVCHDCollection;
  } else if (isTypedAsPackage(context, node, data.extension)) {
    const TypeAndCreator codes = _QDGetNodePkgInfo(context, node);
    data.contentType = kGXTypePackage;
    data.typeCode = tagForOSType(codes.type);
    data.creator = codes.creator;
  } else {
    data.contentType = kGXTypeDirectory;
  }
}

}  // namespace

Result<QDItemInfo> _QDCopyInfoForNode(QDContext* context, const FSNode& node, InfoRequests requests,
                                      QDBinding* binding) {
  QDItemInfo info;
  if (const std::string_view extension = node.URL().pathExtension();
      requests.has(InfoRequest::Extension) && !extension.empty())
    info.extension = extension;
  info.flags.set(ItemFlag::Invisible, node.isHidden());
  if (requests.has(kWantsBasicFlags | InfoRequest::VisibilityFlags))
    info.flags.set(ItemFlag::ExtensionHidden, node.hasHiddenExtension());
  // Cleared before the first successful return, so the caller does not find an old handler in it.
  if (binding) *binding = {};
  // An exact comparison: VisibilityFlags together with any other request goes on to the database.
  if (requests == InfoRequest::VisibilityFlags) return info;

  if (context) {
    ItemInspector(*context, {}, node, requests, info).inspect(binding);
  } else {
    QDContext own = QD_TRY(_QDContextInit());
    // This context ends with the call, so it may move to a newer snapshot without disturbing
    // anyone. A binding would be left pointing into it, hence the null; with the caller's context
    // no such update is asked for.
    ItemInspector(own, RegistrationOption::UpdateContext, node, requests, info).inspect(nullptr);
  }
  return info;
}

// Without a registrar the database is searched directly and nothing is registered. An error and a
// missing bundle both come out as an empty unit.
BundleUnit findBundleOfNode(QDContext& context, const FSNode& node, RegistrationOptions options) {
  Registrar* registrar = Registrar::shared();
  const Result<BundleUnit> found = registrar ? registrar->findOrRegisterBundleNode(context, node, options, nullptr)
                                             : _QDBundleFindWithNode(context, node);
  return found.value_or(BundleUnit());
}

TypeAndCreator _QDGetNodePkgInfo(const QDContext& context, const FSNode& node, const QDBundleData* record) {
  // Uses _QDBundleFindWithNode and not findBundleOfNode, whose lookup may move the context; here
  // the context is const.
  if (!record && _QDGetBundleClassForNode(&context, node) == QDBundleClass::Application)
    record = _QDBundleGet(context.db(), _QDBundleFindWithNode(context, node).value_or(BundleUnit()));
  if (record) return {record->_qvfType, record->_qvfCreator};
  return node.getQVFType().value_or(TypeAndCreator());
}

ItemFlags _QDGetApplicationFlagsFromPlist(const Dictionary& info, ApplicationDefaults defaults) {
  ItemFlags flags = environmentFlags(info, defaults);
  // Scriptable needs a value that reads as true, whereas the two keys after it need only be
  // present, whatever they hold.
  flags.set(ItemFlag::Scriptable, _QDGetBooleanFromDict(info, "HYZorvelScriptEnabled"));
  flags.set(ItemFlag::Services, info.contains("HYServices"));
  flags.set(ItemFlag::CustomServiceTypes, info.contains("KFCustomServiceTypes"));
  return flags;
}

Result<QDTypeData> _QDTypeDataInitForNode(const QDContext& context, const FSNode& node, std::string_view mimeType,
                                          BindingOptions options) {
  QDTypeData data;
  data.extension = node.extension();
  data.mimeType = asciiLowercased(mimeType);
  if (node.isSymbolicLink()) {
    data.contentType = kGXTypeSymLink;
  } else if (node.isRegularFile()) {
    // A failure to read the codes is returned to the caller. The creator that was read along with
    // the type is not used; the unknown code takes its place.
    data.typeCode = tagForOSType(QD_TRY(FSNodeGetQVFTypeAndCreatorCodes(node)).type);
    data.creator = kUnknownOSType;
    // The alias test comes first, so an alias file with its executable bit set is still typed as
    // an alias.
    data.contentType = node.isAliasFile()    ? kGXTypeAliasFile
                       : node.isExecutable() ? kGXTypeUnixExecutable
                                             : kGXTypeData;
  } else if (node.isDirectory()) {
    describeDirectory(context, node, data);
  } else {
    return fail(Status::FileNotFound);
  }
  // Runs last because it starts from the extension, MIME type, codes and basic content type
  // gathered above.
  _QDTypeDataGetBestType(context, options, data);
  return data;
}

}  // namespace quodra
