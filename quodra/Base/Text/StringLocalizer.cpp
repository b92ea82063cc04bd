/*
 * Finds the localized texts of one bundle's strings file. A lookup settles the wanted languages,
 * matches them with the bundle's localizations, and reads the tables in that order until one has
 * the key; the untranslated info dictionary comes last. Tables for the process's own languages are
 * kept in `_stringsFileContent` and reached through `localizationQueue()`, while those for other
 * languages are dropped after use. The functions at the end pass preferred languages along,
 * through an environment variable in a test rig and through a resource value of a URL in the
 * server.
 */
#include <cstdlib>

#include <quodra/Base/Bundles/BundleUtilities.h>
#include <quodra/Base/Defaults.h>
#include <quodra/Base/DispatchUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Platform/Bundles/Localizations.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/ResourceValues.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

constexpr const char* kOverrideVariable = "QD_PREFERRED_LOCALIZATIONS";
constexpr std::string_view kOverrideSeparator = "||";
constexpr std::string_view kClientLocalizationsKey = "com.zorvel.quodra.preferredLocalizations";

const Queue& localizationQueue() {
  // Shared by all localizers and never destroyed, so it can still be used while the process exits.
  static const auto& queue = *new Queue(Queue::concurrent("com.zorvel.quodra.localization"));
  return queue;
}

// An empty text counts as missing, which makes a lookup go on to the next language.
std::optional<std::string> textOf(const Value& value) {
  const std::string* const text = value.string();
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

std::optional<std::string> textIn(const Dictionary& table, std::string_view key) { return textOf(table[key]); }

// The languages of a lookup: the caller's, or else the process's. A caller's list is compared with the process's
// without a copy of that, which a name in the daemon would otherwise make at every lookup.
struct LanguageChoice {
  // A caller that passes the very languages of the process gets `areOwn` as well, and so shares
  // the kept tables.
  explicit LanguageChoice(const std::optional<Localizations>& given)
      : own(given ? std::nullopt : _QDDefaults::sharedInstance().preferredLocalizations()),
        list(given ? given : own),
        areOwn(!given || _QDDefaults::sharedInstance().arePreferredLocalizations(*given)) {}

  // Must stay declared before `list`, which may refer to it: members are initialized in the order
  // of their declaration.
  const std::optional<Localizations> own;
  // Refers to the caller's argument or to `own`, so this object must not outlive that argument,
  // and a copy would still point into the first object.
  const std::optional<Localizations>& list;
  const bool areOwn;  // Tables loaded for these are kept.
};

}  // namespace

const Value& RecordedInfo::operator[](std::string_view key) const {
  static const auto& absent = *new Value;
  // `keys` and `values` run in parallel. A key that is not found gives the index `keys.size()`,
  // which must lie past the end of `values` to read as absent. Of duplicate keys the first counts.
  const size_t at = size_t(std::find(keys.begin(), keys.end(), key) - keys.begin());
  return at < values.size() ? values[at] : absent;
}

const _QDStringLocalizer& _QDStringLocalizer::frameworkBundleLocalizer() {
  static const auto& localizer =
      *new _QDStringLocalizer(URL::file(devicePath(kFrameworkBundlePath), true), "Localized");
  return localizer;
}

const _QDStringLocalizer& _QDStringLocalizer::morvaneLocalizer() {
  // Naming `kInfoPlistStringsFile` is what turns on the fallback in `unlocalizedText`.
  static const auto& localizer =
      *new _QDStringLocalizer(URL::file(devicePath(kMorvaneBundlePath), true), kInfoPlistStringsFile);
  return localizer;
}

// `bundleURL` is copied, not moved, into the first argument: the last one reads it too, and
// arguments are evaluated in no fixed order.
_QDStringLocalizer::_QDStringLocalizer(URL bundleURL, std::string_view stringsFile)
    : _QDStringLocalizer(bundleURL, stringsFile, std::optional<RecordedInfo>(),
                         bundleURL == Bundle::main().url() ? std::nullopt : Bundle::open(bundleURL)) {}

_QDStringLocalizer::_QDStringLocalizer(URL bundleURL, std::string_view stringsFile, RecordedInfo recorded,
                                       std::optional<Bundle> opened)
    : _QDStringLocalizer(std::move(bundleURL), stringsFile, std::optional(std::move(recorded)), std::move(opened)) {}

// The other constructors end here. By the time `_isMainBundle` is set the parameter has been moved
// from, hence the reading through `_url`; `_opened` in turn depends on `_isMainBundle`.
_QDStringLocalizer::_QDStringLocalizer(URL bundleURL, std::string_view stringsFile,
                                       std::optional<RecordedInfo> recorded, std::optional<Bundle> opened)
    : _url(std::move(bundleURL)),
      _isMainBundle(*_url == Bundle::main().url()),
      _stringsFile(stringsFile),
      _recorded(std::move(recorded)),
      _opened(_isMainBundle ? std::nullopt : std::move(opened)) {
  // Recorded info that lacks the list of localizations is given up as a whole, so
  // `unlocalizedText` then asks the bundle for every key.
  if (_recorded && !_recorded->holds(kRBBundleLocalizationsKey)) _recorded.reset();
  // Null when the bundle could not be opened; `_bundleLocalizations` then stays empty.
  const Bundle* bundle = _isMainBundle ? &Bundle::main() : _opened ? &*_opened : nullptr;
  if (bundle && _recorded) {
    _bundleLocalizations = bundle->localizations((*_recorded)[kRBBundleLocalizationsKey].strings());
  } else if (bundle) {
    _bundleLocalizations = bundle->localizations();
  }
  // Matching languages is done once for the usual case. Should the process's languages change
  // later, the comparison in the lookups fails and they match anew.
  _usualLanguages = _QDDefaults::sharedInstance().preferredLocalizations();
  if (_usualLanguages) _usualChoice = chooseLocalizations(_bundleLocalizations, *_usualLanguages);
}

std::optional<Bundle> _QDStringLocalizer::bundle() const {
  if (_isMainBundle) return Bundle::main();
  std::unique_lock lock(_openingMutex);
  // Taken out under the lock, so that a single caller receives it and this object no longer holds
  // the bundle open. The lock is released before the slower steps below.
  std::optional<Bundle> opened = std::exchange(_opened, std::nullopt);
  lock.unlock();
  // Most often the bundle that this localizer was made with is still kept open by its first lookup.
  if (opened && opened->isKeptOpen()) return opened;
  if (auto kept = _url ? Bundle::keptOpen(*_url) : std::nullopt) return kept;
  // If the directory is gone, this call yields nothing. `_opened` is empty from then on, so a
  // later call gets as far as opening the URL again.
  if (opened) return directoryExists(opened->path()) ? std::move(opened) : std::nullopt;
  return _url ? Bundle::open(*_url) : std::nullopt;
}

// A name asks for one key at a time, so this takes the same steps as localizedStringsWithStrings for one key without
// gathering the texts into a dictionary.
std::optional<std::string> _QDStringLocalizer::localizedStringWithString(
    std::string_view key, const std::optional<Localizations>& preferredLocalizations) const {
  const LanguageChoice languages(preferredLocalizations);
  // Without languages there is no answer at all, not even the untranslated text.
  if (!languages.list) return std::nullopt;
  const bool keep = languages.areOwn;
  Localizations choice;
  // Both branches are lvalues, so the usual choice is used without a copy; `choice` is there to
  // hold a fresh one for as long as `chosen` refers to it.
  const Localizations& chosen = languages.list == _usualLanguages
                                    ? _usualChoice
                                    : (choice = chooseLocalizations(_bundleLocalizations, *languages.list));

  const std::string name(key);
  if (keep) {
    // Answers from tables already loaded, without needing the bundle.
    if (auto text = keptText(name, chosen)) return text;
  }
  const auto opened = bundle();
  if (!opened) return std::nullopt;
  for (const std::string& localization : chosen) {
    const Table table = stringsFileContentInBundle(*opened, localization, keep);
    if (auto text = textIn(*table, key)) return text;
  }
  return unlocalizedText(name, *opened);
}

std::optional<Dictionary> _QDStringLocalizer::localizedStringsWithStrings(
    std::span<const std::string> keys, const std::optional<Localizations>& preferredLocalizations) const {
  const LanguageChoice languages(preferredLocalizations);
  if (!languages.list) return std::nullopt;
  const bool keep = languages.areOwn;
  const Localizations chosen =
      languages.list == _usualLanguages ? _usualChoice : chooseLocalizations(_bundleLocalizations, *languages.list);

  Dictionary texts;
  // Points into `keys`, which the caller keeps alive for the length of the call.
  std::vector<const std::string*> missing;
  for (const std::string& key : keys) {
    if (keep) texts.set(key, keptText(key, chosen));
    if (!texts.contains(key)) missing.push_back(&key);
  }
  if (missing.empty()) return texts;

  const auto opened = bundle();
  // Without the bundle the whole result is none, and the texts gathered so far are dropped.
  if (!opened) return std::nullopt;
  // Takes what one source offers and strikes those keys off, so the best language wins for each
  // key. With "fr" before "en" and keys A and B, if "fr" has just A, then "en" is asked for B
  // alone.
  const auto takeTexts = [&](auto textOf) {
    std::erase_if(missing, [&](const std::string* key) {
      texts.set(*key, textOf(*key));
      return texts.contains(*key);
    });
  };
  for (const std::string& localization : chosen) {
    // Tested before the table is loaded, so no file is read once every key has its text.
    if (missing.empty()) break;
    const Table table = stringsFileContentInBundle(*opened, localization, keep);
    takeTexts([&](const std::string& key) { return textIn(*table, key); });
  }
  // A key without a text here either is absent from the result, which still counts as a success.
  takeTexts([&](const std::string& key) { return unlocalizedText(key, *opened); });
  return texts;
}

std::optional<Dictionary> _QDStringLocalizer::localizedStringDictionaryWithString(
    std::string_view key, const std::optional<std::string>& defaultValue) const {
  const auto opened = bundle();
  if (!opened) return std::nullopt;
  Dictionary texts;
  for (const std::string& localization : _bundleLocalizations) {
    // This walks all of the bundle's localizations; keeping their tables would fill the store of
    // kept ones with languages the process does not use.
    const Table table = stringsFileContentInBundle(*opened, localization, /*keep=*/false);
    const Value& text = (*table)[key];
    // Any string will do, an empty one included, unlike in the lookups above. The localization's
    // own name serves when it has no canonical form.
    if (text.string()) texts.set(canonicalLanguageIdentifier(localization).value_or(localization), text);
  }
  if (defaultValue) texts.set(_kQDDefaultLocalizedValueKey, *defaultValue);
  return texts;
}

// Stops at the first table that is not loaded: a better text may be waiting in it.
std::optional<std::string> _QDStringLocalizer::keptText(const std::string& key, const Localizations& chosen) const {
  for (const std::string& localization : chosen) {
    // With no loader to call, this just looks among the kept tables.
    const Table table = _QDLazyLoadObjectForKey(_stringsFileContent, localization, localizationQueue(), nullptr);
    // With "fr" and "en" chosen and just "en" loaded, the search ends here at "fr", and the caller
    // goes on to load that table.
    if (!table) break;
    if (auto text = textIn(*table, key)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> _QDStringLocalizer::unlocalizedText(const std::string& key, const Bundle& bundle) const {
  if (_stringsFile != kInfoPlistStringsFile) return std::nullopt;
  // A recorded key is final: if its value is empty or no string, the result is none and the bundle
  // is not asked.
  if (_recorded && _recorded->holds(key)) return textOf((*_recorded)[key]);
  return _QDLazyLoadObjectForKey(_unlocalizedInfoPlistStrings, key, localizationQueue(),
                                 [&] { return textIn(bundle.infoDictionary(), key); });
}

_QDStringLocalizer::Table _QDStringLocalizer::stringsFileContentInBundle(const Bundle& bundle,
                                                                         const std::string& localeCode,
                                                                         bool keep) const {
  const auto load = [&] {
    const auto file = bundle.resourceURL(_stringsFile, kStringsTableType, localeCode);
    // A missing or unreadable file gives an empty table, not null. Callers can dereference it, and
    // once kept it lets `keptText` pass on to the next language.
    if (!file) return std::make_shared<const Dictionary>();
    QD_LOG_DEBUG(kDefaultLog, "reading %@ for %@", file->lastPathComponent(), localeCode);
    return std::make_shared<const Dictionary>(readDictionaryFile(file->path()).value_or(Dictionary()));
  };
  return keep ? _QDLazyLoadObjectForKey(_stringsFileContent, localeCode, localizationQueue(), load) : load();
}

std::string _QDStringLocalizer::debugDescription() const {
  Localizations loaded;
  // Read on the queue, as lookups on other threads may be adding tables meanwhile.
  localizationQueue().sync([&] {
    for (const auto& entry : _stringsFileContent) loaded.push_back(entry.first);
  });
  return format("<%@ %p> { '%@'; %lu localizations loaded: %@ }", "_QDStringLocalizer", this,
                _url ? _url->lastPathComponent() : kNullText, loaded.size(), join(loaded, ", "));
}

std::optional<Localizations> _QDStringLocalizer::preferredLocalizationsForFGTests() {
  if (!_QDDefaults::sharedInstance().isInFGTestRigInsecure()) return std::nullopt;
  const char* const list = std::getenv(kOverrideVariable);
  if (!list) return std::nullopt;
  // The separator has two characters and `split` is given one, so "fr||en" becomes two lines first
  // and then "fr" and "en".
  const std::string lines = replacingAll(list, kOverrideSeparator, "\n");
  const auto codes = split(lines, '\n');
  return Localizations(codes.begin(), codes.end());
}

void _QDStringLocalizer::setPreferredLocalizationsForFGTests(const std::optional<Localizations>& localizations) {
  if (!_QDDefaults::sharedInstance().isInFGTestRigInsecure()) return;
  // No list removes the variable, which `preferredLocalizationsForFGTests` reads as none.
  if (localizations) {
    ::setenv(kOverrideVariable, join(*localizations, kOverrideSeparator).c_str(), /*overwrite=*/1);
  } else {
    ::unsetenv(kOverrideVariable);
  }
}

void qd_setPreferredLocalizations(const URL& url, const std::optional<Localizations>& localizations) {
  if (!_QDDefaults::sharedInstance().isServer()) return;
  // No list is written as an empty `Value`. As that is not an array, `qd_preferredLocalizations`
  // can tell it from a list without entries.
  setTemporaryResourceValue(url, kClientLocalizationsKey, localizations ? Value::arrayOf(*localizations) : Value());
}

std::optional<Localizations> qd_preferredLocalizations(const URL& url) {
  if (!_QDDefaults::sharedInstance().isServer()) return std::nullopt;
  const auto list = cachedResourceValue(url, kClientLocalizationsKey);
  if (!list || !list->array()) return std::nullopt;
  return list->strings();
}

}  // namespace quodra
