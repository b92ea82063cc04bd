/*
 * Works out the kind text of an item, either as one string in the preferred languages or as a
 * dictionary with a text per language. Text declared by the bound claim or by the type generally
 * goes before a generic word such as "Folder" or the handler's name put into "%@ Document". The
 * functions for nodes pass one QDNodeAttributeStateCache along, so type data and binding are
 * looked up once however many helpers ask. An item that is only described has no such state and is
 * bound straight from its TypeInfo.
 */
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Items/KindStrings.h>
#include <quodra/Database/Items/NodeClass.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeDescription.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

using State = QDNodeAttributeStateCache;
using Languages = std::optional<Localizations>;

// The keys of the framework's strings table are also the English texts.
constexpr std::string_view kDocumentOfApplicationKey = "%@ Document";

struct GenericKind {
  ItemFlags flag;
  std::string_view key;
  bool yieldsToHandler = false;  // An item that has a handler is named after that instead.
};

// The first whose flag is set counts.
constexpr GenericKind kGenericKinds[] = {
    {ItemFlag::Alias, "Alias"},
    {ItemFlag::ClassicApp, "Application (Classic)"},
    {ItemFlag::Application, "Application"},
    {ItemFlag::Package, "Package", true},
    {ItemFlag::Volume, "Volume"},
    {ItemFlag::Container, "Folder"},
    {ItemFlag::Executable, "Unix Executable File", true},
};

// Row order settles overlapping flags: a volume carries Volume | Container and becomes "Volume", a
// package carries Package | Container and becomes "Package", because both rows stand before
// "Folder".
GenericKind genericKind(ItemFlags flags) {
  for (const GenericKind& kind : kGenericKinds) {
    if (flags.has(kind.flag)) return kind;
  }
  // A plain file carries File alone, which has no row, and empty flags match none either, so both
  // end up as "Document".
  return {{}, "Document", true};
}

// Without a translation the key itself is returned, so callers get English text rather than an
// error.
std::string localized(std::string_view key, const Languages& languages) {
  return _QDStringLocalizer::frameworkBundleLocalizer()
      .localizedStringWithString(key, languages)
      .value_or(std::string(key));
}

// A translation is outside input, so it is never used as a format.
std::string withName(std::string_view pattern, std::string_view name) { return replacingAll(pattern, "%@", name); }

// A failed read counts as having no name, which lets callers fall back to a generic kind.
std::optional<std::string> localizedNameOf(const FSNode& application) {
  return application.getResourceValue(HYURLLocalizedNameKey).value_or(Value()).copyString();
}

bool isMeaningful(OSType code) { return code != 0 && code != kUnknownOSType; }

// The extension decides first, and the type code counts only if the database doesn't know the
// extension. With type code 'APPL', an item whose extension is bound to some type or claim is no
// application, while one with an unknown extension is.
bool describesApplication(const QDContext& context, const TypeInfo& info) {
  if (_QDGetBundleClassForExtension(info.extension) == QDBundleClass::Application) return true;
  return _QDGetBundleClassForQVFType(info.typeCode) == QDBundleClass::Application &&
         !_QDIsKnownExtension(context, info.extension);
}

Result<QDBinding> bindDescribedType(const QDContext& context, const TypeInfo& info, UseCreator useCreator) {
  const auto bind = [&](BindingOptions options) {
    return _QDGetBindingForTypeInfo(context, info, kAllRoles, QDBundleClass::Application, options);
  };
  if (useCreator == UseCreator::No) return bind({});
  // A usable creator is first made a requirement. If nothing binds that way, the error is dropped
  // and the search below runs without the requirement; both leave the user's handler preferences
  // aside.
  if (isMeaningful(info.creator)) {
    if (auto byCreator = bind(BindingOption::IgnoreHandlerPrefs | BindingOption::RequireCreator)) return byCreator;
  }
  return bind(BindingOption::IgnoreHandlerPrefs);
}

// The order matters: a link is an alias whatever it leads to, and the flags of a registered bundle
// are taken before the node is examined as a volume, package or folder. Packages and volumes keep
// Container as well, since they are still directories.
ItemFlags _QDGetDefaultKindStringItemInfoFlags(const State& state) {
  const FSNode& node = state.node;
  if (node.isResolvable()) return ItemFlag::Alias;
  if (const QDBundleData* bundle = state.ownBundle()) return bundle->_itemFlags;
  if (node.isVolume()) return ItemFlag::Volume | ItemFlag::Container;
  if (_QDNodeIsPackage(&state.context, node)) return ItemFlag::Package | ItemFlag::Container;
  if (node.isDirectory()) return ItemFlag::Container;
  return node.isExecutable() ? ItemFlag::File | ItemFlag::Executable : ItemFlag::File;
}

// The node's type, unless that says no more than "data".
TypeUnit tellingType(State& state) {
  const TypeUnit type = state.typeData() ? state.typeData()->type : TypeUnit();
  // Without this, a file known only as "data" would take its kind from that type's description and
  // never reach the handler's name or "Document".
  return type == _GXTypeGetTypeData(state.context.db()) ? TypeUnit() : type;
}

// That of the type, or of the first of its ancestors that has one.
std::optional<std::string> inheritedDescription(const QDDatabase& db, TypeUnit type, const Languages& languages) {
  const FoundType described = searchAncestors(db, type, [](FoundType ancestor) { return !!ancestor->description; });
  if (!described) return std::nullopt;
  const std::string identifier = copyString(db, described->identifier).value_or("");
  // Localized text is preferred; the description stored in the database is the last resort.
  if (auto text = localizedDescriptionOfType(identifier, described.unit, languages)) return text;
  return copyString(db, described->description);
}

// Nothing here means that the caller has to use the generic kind. A claim that isn't a wildcard
// settles the matter: if its kind string can't be copied, the type's description is not tried
// instead. A wildcard claim says nothing about this particular item, so it is passed over.
std::optional<std::string> declaredKind(State& state, const Languages& languages) {
  QDDatabase& db = state.context.db();
  const Result<QDBinding>& binding = state.binding();
  if (binding && binding->claimData && !binding->claimData->flags.has(ClaimFlag::Wildcard))
    return _QDClaimCopyKindString(db, binding->claim, languages).ok();
  const QDBundleData* bundle = state.ownBundle();
  // A registered application is not described by its type; the caller names it from its flags.
  if (bundle && bundle->_clas == QDBundleClass::Application) return std::nullopt;
  return inheritedDescription(db, tellingType(state), languages);
}

// Narrower than declaredKind() for types: only the type's own description is used, without a
// search through its ancestors, and only when the content type is plain data or a package.
std::optional<Dictionary> declaredKindLocalizations(State& state) {
  QDDatabase& db = state.context.db();
  const auto localizationsOf = [&](BundleUnit bundle, StringRef text) -> std::optional<Dictionary> {
    const std::optional<std::string> key = copyString(db, text);
    if (!key) return std::nullopt;
    return _QDBundleCopyStringDictionaryForKey(db, bundle, nullptr, *key, key);
  };
  const Result<QDBinding>& binding = state.binding();
  if (binding && binding->claimData && binding->claimData->name)
    return localizationsOf(binding->bundle, binding->claimData->name);

  const GXTypeData* type = _GXTypeGet(db, tellingType(state));
  if (!type) return std::nullopt;
  const std::string_view contentType = state.typeData()->contentType;
  if (contentType != kGXTypeData && contentType != kGXTypePackage) return std::nullopt;
  return localizationsOf(type->bundle, type->description);
}

// If the table offers no dictionary, the result still holds one entry, the English key under the
// default language.
Dictionary localizationsOfKey(std::string_view key) {
  return _QDStringLocalizer::frameworkBundleLocalizer()
      .localizedStringDictionaryWithString(key, std::string(key))
      .value_or(Dictionary{{_kQDDefaultLocalizedValueKey, key}});
}

Dictionary _QDCopyFallbackDisplayKindLocalizationDictionary(State& state) {
  const GenericKind kind = genericKind(_QDGetDefaultKindStringItemInfoFlags(state));
  // The handler is asked for only when the kind gives way to it, which spares folders and volumes
  // a binding.
  const std::optional<FSNode> application = kind.yieldsToHandler ? state.handlerNode() : std::nullopt;
  if (!application) return localizationsOfKey(kind.key);

  const std::optional<std::string> localizedName = localizedNameOf(*application);
  Dictionary kinds;
  for (const auto& [language, pattern] : localizationsOfKey(kDocumentOfApplicationKey)) {
    // The default entry uses the application's node name, each other language the one localized
    // name. With node name "Sketch", localized name "Skizze" and a German pattern "%@-Dokument",
    // the entries are "Sketch Document" and "Skizze-Dokument". Without a localized name only the
    // default entry is left.
    const auto name = language == _kQDDefaultLocalizedValueKey ? application->name() : localizedName;
    if (name) kinds.set(language, withName(*pattern.string(), *name));
  }
  return kinds;
}

}  // namespace

std::string _QDCopyDefaultKindString(ItemFlags flags, const std::optional<FSNode>& application,
                                     const Languages& preferredLocalizations) {
  const GenericKind kind = genericKind(flags);
  // With a handler called "Sketch", a plain file or a package becomes "Sketch Document". If the
  // handler's localized name can't be read, the generic word is used.
  if (kind.yieldsToHandler && application) {
    if (const std::optional<std::string> name = localizedNameOf(*application))
      return withName(localized(kDocumentOfApplicationKey, preferredLocalizations), *name);
  }
  return localized(kind.key, preferredLocalizations);
}

Result<std::string> _QDCopyKindStringForTypeInfoCommon(const TypeInfo& info, UseCreator useCreator,
                                                       const Languages& preferredLocalizations) {
  // A creator alone is not enough to describe an item, and neither is a type code of zero or
  // kUnknownOSType.
  if (info.extension.empty() && info.mimeType.empty() && !isMeaningful(info.typeCode))
    return fail(Status::BadParameter);
  const QDContext context = QD_TRY(_QDContextInit());
  if (describesApplication(context, info))
    return _QDCopyDefaultKindString(ItemFlag::Application, std::nullopt, preferredLocalizations);

  std::optional<FSNode> application;
  // Finding no handler is no error here. A claim without a usable kind string still supplies its
  // bundle, whose name then goes into "%@ Document".
  if (const Result<QDBinding> binding = bindDescribedType(context, info, useCreator)) {
    if (auto kind = _QDClaimCopyKindString(context.db(), binding->claim, preferredLocalizations)) return kind;
    application = _QDBundleCopyOrCheckNode(context.db(), binding->bundle).ok();
  }
  return _QDCopyDefaultKindString({}, application, preferredLocalizations);
}

std::string displayKind(State& state) {
  const Languages languages = qd_preferredLocalizations(state.node.URL());
  const ItemFlags flags = _QDGetDefaultKindStringItemInfoFlags(state);
  if (flags.has(ItemFlag::Alias | ItemFlag::Application | ItemFlag::Volume))
    return _QDCopyDefaultKindString(flags, std::nullopt, languages);
  // The handler's node is fetched only after the declared text has come up empty, and it comes
  // from the binding that declaredKind() already left in the state.
  if (std::optional<std::string> kind = declaredKind(state, languages)) return std::move(*kind);
  return _QDCopyDefaultKindString(flags, state.handlerNode(), languages);
}

Dictionary displayKindLocalizations(State& state) {
  // A resolvable node skips declared text, so the fallback sees the Alias flag alone and returns
  // the translations of "Alias".
  if (!state.node.isResolvable()) {
    if (std::optional<Dictionary> kinds = declaredKindLocalizations(state)) return std::move(*kinds);
  }
  return _QDCopyFallbackDisplayKindLocalizationDictionary(state);
}

}  // namespace quodra
