// Finds the localized text of keys in one strings table of a bundle. What it loads for the process's own languages it
// keeps, so that later lookups do not open the bundle; a request in other languages leaves no trace. Nothing here
// fails: what is missing has no text. Any thread may use a localizer.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Base/Text/Localizations.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// Marks the unlocalized text in a dictionary of localizations.
inline constexpr std::string_view _kQDDefaultLocalizedValueKey = "QDDefaultLocalizedValue";

// The table that translates a bundle's information dictionary, whose own strings stand in for what it lacks.
inline constexpr std::string_view kInfoPlistStringsFile = "InfoPlist";

// On the device.
inline constexpr std::string_view kMorvaneBundlePath = "/System/Library/Tarrow/DeviceMorvane.bundle";

// What the registry recorded of some keys of a bundle's Info.plist when it registered the bundle: a value for each key,
// in the same order, which does not exist where Info.plist had none.
struct RecordedInfo {
  bool holds(std::string_view key) const { return std::find(keys.begin(), keys.end(), key) != keys.end(); }
  // Nothing for a key that is not held.
  const Value& operator[](std::string_view key) const;

  std::span<const std::string_view> keys;
  std::vector<Value> values;
};

class _QDStringLocalizer {
 public:
  // For the registry's own texts, and for those of the built-in types.
  static const _QDStringLocalizer& frameworkBundleLocalizer();
  static const _QDStringLocalizer& morvaneLocalizer();

  // An empty localizer, which knows no text.
  _QDStringLocalizer() = default;
  _QDStringLocalizer(URL bundleURL, std::string_view stringsFile);
  // For a registered bundle: the localizations that Info.plist declares, and its own texts for the keys recorded, come
  // from the record, so that Info.plist is read only for a key that the record does not hold. `opened` is the bundle at
  // `bundleURL` as the caller has just opened it, or nothing when it is not there.
  _QDStringLocalizer(URL bundleURL, std::string_view stringsFile, RecordedInfo recorded, std::optional<Bundle> opened);
  _QDStringLocalizer(const _QDStringLocalizer&) = delete;
  _QDStringLocalizer& operator=(const _QDStringLocalizer&) = delete;

  // Without preferred localizations, those of _QDDefaults count. An empty text is no text.
  std::optional<std::string> localizedStringWithString(
      std::string_view key, const std::optional<Localizations>& preferredLocalizations = std::nullopt) const;

  // The keys that have a text, with it. Nothing at all when the bundle was needed and has gone.
  std::optional<Dictionary> localizedStringsWithStrings(
      std::span<const std::string> keys,
      const std::optional<Localizations>& preferredLocalizations = std::nullopt) const;

  // The key's text in every localization, by canonical language identifier, and the default text under
  // _kQDDefaultLocalizedValueKey. Nothing when the bundle has gone.
  std::optional<Dictionary> localizedStringDictionaryWithString(
      std::string_view key, const std::optional<std::string>& defaultValue = std::nullopt) const;

  // Opened afresh, unless it is the main bundle or a caller on this thread keeps it open (`Bundle::KeptOpen`), which
  // says that it was found there. The first call takes the bundle that the localizer opened to learn its localizations,
  // so that the first lookup does not read Info.plist again, and answers nothing if it has gone since.
  std::optional<Bundle> bundle() const;

  std::string debugDescription() const;

  // In the test rig, and only there, these read and set a list that overrides the process's languages.
  static std::optional<Localizations> preferredLocalizationsForFGTests();
  static void setPreferredLocalizationsForFGTests(const std::optional<Localizations>& localizations);

 private:
  using Table = std::shared_ptr<const Dictionary>;

  _QDStringLocalizer(URL bundleURL, std::string_view stringsFile, std::optional<RecordedInfo> recorded,
                     std::optional<Bundle> opened);
  std::optional<std::string> keptText(const std::string& key, const Localizations& chosen) const;
  std::optional<std::string> unlocalizedText(const std::string& key, const Bundle& bundle) const;
  Table stringsFileContentInBundle(const Bundle& bundle, const std::string& localeCode, bool keep) const;

  std::optional<URL> _url;
  bool _isMainBundle = false;
  std::string _stringsFile;
  Localizations _bundleLocalizations;
  std::optional<RecordedInfo> _recorded;

  // The choice among those for the process's languages, made once: nearly every lookup asks for it.
  std::optional<Localizations> _usualLanguages;
  Localizations _usualChoice;

  // Guarded by the queue that all localizers share. They only grow.
  mutable std::map<std::string, Table> _stringsFileContent;
  mutable std::map<std::string, std::string> _unlocalizedInfoPlistStrings;

  // Until the first call of bundle(). Kept no longer, since a daemon holds a localizer for each bundle.
  mutable std::mutex _openingMutex;
  mutable std::optional<Bundle> _opened;
};

// Inside the daemon, a client's languages travel with the URL that it asked about. Elsewhere these do nothing.
void qd_setPreferredLocalizations(const URL& url, const std::optional<Localizations>& localizations);
std::optional<Localizations> qd_preferredLocalizations(const URL& url);

}  // namespace quodra
