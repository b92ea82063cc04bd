/*
 * Picks the name to show for a node, splits it into base name and extension, cleans both, and
 * joins them again on request. A bundle's localized name is preferred, and the name in the file
 * system is the fallback. The Source passed along with the name tells the cleaning step whether a
 * ":" has to become a "/". Cleaning happens once, at construction, while the choice to show the
 * extension and the adding of direction marks wait until the name is asked for.
 */
#include <cstdlib>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/Text/BiDiControls.h>
#include <quodra/Database/Bundles/BundleNames.h>
#include <quodra/Database/Items/DisplayNameConstructor.h>
#include <quodra/Database/Items/ItemInfo.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/RegularExpression.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Platform/Values/Path.h>

namespace quodra {
namespace {

using Source = _QDDisplayNameConstructor::Source;

constexpr const char* kSuffixVariable = "QD_SUFFIX_FOR_REMOTE_FGTESTS";

// The zero character and whatever breaks a line.
constexpr bool isForbidden(char32_t character) {
  // The range takes in U+000A to U+000D: line feed, vertical tab, form feed and carriage return.
  // The rest are the next-line character and Unicode's line and paragraph separators.
  return character == 0 || (character >= U'\n' && character <= U'\r') || character == 0x85 || character == 0x2028 ||
         character == 0x2029;
}

// Works by code point, so a multibyte character is replaced as a whole. "a:b" from the file system
// becomes "a/b", but as Text it keeps its colon. Pure ASCII can hold no direction controls and
// skips the balancing.
std::string madeShowable(std::string_view part, Source source) {
  std::string result;
  while (!part.empty()) {
    char32_t character = takeCodePoint(part);
    if (character == U':' && source == Source::FileSystem) character = U'/';
    appendCodePoint(result, isForbidden(character) ? _QDDisplayNameConstructorForbiddenCharacterSubstitute : character);
  }
  return isASCII(result) ? result : balanceBiDiControlCharacters(result);
}

// A display name is one component, even when it holds a "/".
size_t extensionLength(std::string_view name) { return pathExtension(replacingAll(name, "/", ":")).size(); }

std::string nameInFileSystem(const FSNode& node) {
  if (!node.isVolume()) return node.name();
  return node.getResourceValue(HYURLVolumeNameKey).value_or(Value()).copyString().value_or(node.name());
}

std::optional<std::string> localizedBundleName(QDContext& context, const FSNode& node) {
  if (node.isVolume()) return std::nullopt;
  // The lookup may move the context to a newer snapshot, so the database is fetched from the
  // context after it, not before. A registered bundle without a localized name falls through to
  // the test by extension below.
  if (const BundleUnit bundle = findBundleOfNode(context, node, RegistrationOption::UpdateContext)) {
    const NameRequest request{.preferredLocalizations = qd_preferredLocalizations(node.URL())};
    if (auto name = _QDBundleGetLocalizedName(context.db(), bundle, &node, request)) return std::move(*name);
  }
  const std::string extension = node.extension();
  if (extension.empty() || !node.isDirectory()) return std::nullopt;
  return _QDBundleGetDisplayNameForNodeWithUnregisteredBundleType(context, node, extension).ok();
}

// By language, without the extension.
std::optional<Dictionary> localizedBundleNames(QDContext& context, const FSNode& node) {
  // Only directories get this far, whereas localizedBundleName also looks up plain files. Once a
  // registered bundle is found its answer is final, even when that is nothing.
  if (node.isVolume() || !node.isDirectory()) return std::nullopt;
  if (const BundleUnit bundle = findBundleOfNode(context, node, RegistrationOption::UpdateContext))
    return _QDBundleGetLocalizedNameDictionary(context.db(), bundle, &node, std::nullopt).ok();

  const std::string extension = node.extension();
  if (extension.empty() || !_QDBundleNodeHasUnregisteredPersonality(context, node, extension)) return std::nullopt;
  // A bundle that its user has renamed goes by the new name in every language.
  const auto declared = node.bundleInfoDictionary().value_or(Value())[kRBBundleDisplayNameKey].copyString();
  // "Foo.bundle" that declares "foo" passes, as case is ignored. Renamed to "Bar.bundle" it no
  // longer matches, and its localized names are dropped.
  if (!declared || !equalIgnoringCase(*declared, deletingPathExtension(node.name()))) return std::nullopt;
  const SharedLocalizer localizer = _QDBundleGetLocalizer(context.db(), {}, {}, &node);
  return localizer ? localizer->localizedStringDictionaryWithString(kRBBundleDisplayNameKey) : std::nullopt;
}

}  // namespace

_QDDisplayNameConstructor _QDDisplayNameConstructor::displayNameConstructorWithContext(QDContext* context,
                                                                                       const FSNode& node) {
  if (const auto name = context ? localizedBundleName(*context, node) : std::nullopt)
    return {node, *name, Source::Text};
  return {node, nameInFileSystem(node), Source::FileSystem};
}

std::map<std::string, _QDDisplayNameConstructor> _QDDisplayNameConstructor::displayNameConstructorsWithContext(
    QDContext& context, const FSNode& node) {
  std::map<std::string, _QDDisplayNameConstructor> constructors;
  // Entered first, and try_emplace does not overwrite, so this entry stays even if the localized
  // names use the same key. It also means that the map is never empty.
  constructors.try_emplace(std::string(_kQDDefaultLocalizedValueKey), node, nameInFileSystem(node), Source::FileSystem);

  const std::string extension = node.extension();
  // The localized names come without an extension, so it is put back for the constructor to split
  // off again. An empty name is skipped, or it would leave only the suffix.
  const std::string suffix = extension.empty() ? "" : "." + extension;
  for (const auto& [language, value] : localizedBundleNames(context, node).value_or(Dictionary())) {
    const std::string* name = value.string();
    if (name && !name->empty()) constructors.try_emplace(language, node, *name + suffix, Source::Text);
  }
  return constructors;
}

_QDDisplayNameConstructor::_QDDisplayNameConstructor(const FSNode& node, std::string_view desiredDisplayName,
                                                     Source source)
    : _wantsHiddenExtension(node.hasHiddenExtension()) {
  // For "Report.txt" the length is 3: "txt" becomes the extension, and 4 bytes with the dot are
  // removed, leaving "Report". A length of 0 leaves _extension unset.
  if (const size_t length = extensionLength(desiredDisplayName)) {
    _extension = madeShowable(desiredDisplayName.substr(desiredDisplayName.size() - length), source);
    desiredDisplayName.remove_suffix(length + 1);
  }
  _baseName = madeShowable(desiredDisplayName, source);
}

// Each part gets its own marks before the join, so that the direction of one does not disturb the
// other. A right-to-left part that is shown, whether base or extension, also calls for the mark
// around the whole name.
std::string _QDDisplayNameConstructor::unlocalizedName(std::optional<bool> asIfShowingAllExtensions) const {
  std::string name = insertNameComponentBiDiControlCharacters(_baseName);
  bool needsMark = isStringNaturallyRTL(_baseName);
  if (_extension && showExtension(asIfShowingAllExtensions)) {
    name += "." + insertNameComponentBiDiControlCharacters(*_extension);
    needsMark |= isStringNaturallyRTL(*_extension);
  }
  if (name.empty()) return {_QDDisplayNameConstructorForbiddenCharacterSubstitute};
  return needsMark ? insertCompleteNameBiDiControlCharacters(name) : name;
}

_QDDisplayNameConstructor::NameParts _QDDisplayNameConstructor::getUnlocalizedBaseName() const {
  return {_baseName, _extension, isStringNaturallyRTL(_baseName) || isStringNaturallyRTL(_extension.value_or(""))};
}

// Passing false does not force hiding: an extension that the node does not want hidden still
// shows. The result is also true when there is no extension, so unlocalizedName tests _extension
// first.
bool _QDDisplayNameConstructor::showExtension(std::optional<bool> asIfShowingAllExtensions) const {
  return asIfShowingAllExtensions.value_or(showAllExtensions()) || !_wantsHiddenExtension || !_extension;
}

bool _QDDisplayNameConstructor::canSetExtensionHidden() const {
  // mayHideExtension() has to come first, because it establishes that _extension holds a value to
  // dereference.
  return mayHideExtension() && !equalIgnoringASCIICase(*_extension, "app");
}

std::string _QDDisplayNameConstructor::cleanSecondaryExtension(std::string_view extension) {
  // Compiled on the first call and deliberately never destroyed, so it remains usable while the
  // process exits.
  static const auto& control = *new RegularExpression(*RegularExpression::compile(R"([\p{Cc}\p{Cf}])"));
  std::string cleaned;
  while (!extension.empty()) {
    std::string character;
    appendCodePoint(character, takeCodePoint(extension));
    if (!control.occursIn(character)) cleaned += character;
  }
  return cleaned;
}

std::optional<std::string> _QDDisplayNameConstructor::suffixForRemoteFGTests() {
  const char* suffix = _QDDefaults::sharedInstance().isInFGTestRigInsecure() ? std::getenv(kSuffixVariable) : nullptr;
  return suffix ? std::optional<std::string>(suffix) : std::nullopt;
}

void _QDDisplayNameConstructor::setSuffixForRemoteFGTests(const std::optional<std::string>& suffix) {
  if (!_QDDefaults::sharedInstance().isInFGTestRigInsecure()) return;
  // No value removes the variable, while an empty string sets it to empty, which
  // suffixForRemoteFGTests returns as an empty suffix, not as none.
  suffix ? ::setenv(kSuffixVariable, suffix->c_str(), /*overwrite=*/1) : ::unsetenv(kSuffixVariable);
}

}  // namespace quodra
