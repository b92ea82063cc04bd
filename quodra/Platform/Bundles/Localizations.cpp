/*
 * Brings the offered names and the wished languages to one canonical spelling, so that they can be
 * compared as plain strings. chooseLocalizations() tries the wishes in order, each through
 * localizationsServing(), and stops at the first that yields something. Matching works on
 * dash-separated subtags: the whole identifier first, then shortened forms, then language and
 * script alone. No state is kept between calls.
 */
#include <algorithm>
#include <utility>

#include <quodra/Platform/Bundles/Localizations.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/FixedString.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {
namespace {

// Bundles may name a localization by the language's English name.
struct LanguageName {
  FixedString<15> englishName;
  FixedString<7> code;
};

constexpr LanguageName kLanguageNames[] = {
    {"arabic", "ar"},     {"chinese", "zh"}, {"danish", "da"},   {"dutch", "nl"},
    {"english", "en"},    {"finnish", "fi"}, {"french", "fr"},   {"german", "de"},
    {"hebrew", "he"},     {"italian", "it"}, {"japanese", "ja"}, {"korean", "ko"},
    {"portuguese", "pt"}, {"russian", "ru"}, {"spanish", "es"},  {"swedish", "sv"},
};

constexpr size_t kRegionLength = 2;
constexpr size_t kScriptLength = 4;
constexpr size_t kLongestSubtag = 8;

char uppercased(char c) { return isASCIILetter(c) ? static_cast<char>(asciiLowercased(c) - 'a' + 'A') : c; }

// Regions are written "GB" and scripts "Hans".
std::string capitalizedSubtag(std::string_view lowercase) {
  std::string subtag(lowercase);
  // A two-letter subtag gets both letters raised, the second one just below; "hant" becomes
  // "Hant", and "419" stays as it is.
  if (subtag.size() == kRegionLength || subtag.size() == kScriptLength) subtag[0] = uppercased(subtag[0]);
  if (subtag.size() == kRegionLength) subtag[1] = uppercased(subtag[1]);
  return subtag;
}

// A name that is no language, such as "Base", stands for itself, so it can still match a wish
// spelled the same.
std::string comparable(std::string_view name) { return canonicalLanguageIdentifier(name).value_or(std::string(name)); }

// "zh-Hant-TW" gives "zh-Hant", and "zh" gives "".
std::string_view moreGeneral(std::string_view identifier) {
  const size_t dash = identifier.rfind('-');
  return identifier.substr(0, dash == std::string_view::npos ? 0 : dash);
}

std::string_view languageOf(std::string_view identifier) { return identifier.substr(0, identifier.find('-')); }

// Looks only at the second subtag: "zh-Hant-TW" gives "Hant", while "zh-TW" gives nothing, since
// "TW" has two characters.
std::string_view scriptOf(std::string_view identifier) {
  const auto subtags = split(identifier, '-');
  return subtags.size() > 1 && subtags[1].size() == kScriptLength ? subtags[1] : "";
}

// Another region's text will do, but not text in a script that the reader did not ask for.
bool isReadableAs(std::string_view offered, std::string_view wanted) {
  const std::string_view script = scriptOf(offered);
  return languageOf(offered) == languageOf(wanted) &&
         (script.empty() || scriptOf(wanted).empty() || script == scriptOf(wanted));
}

std::vector<std::string> localizationsServing(std::span<const std::string> available,
                                              std::span<const std::string> identifiers, std::string_view language) {
  const std::string wanted = comparable(language);
  std::vector<std::string> chosen;
  // For "en-GB" the passes look for "en-GB" and then "en", which puts the closest match first.
  // Names that share an identifier, such as "English" and "en", are both taken.
  for (std::string_view form = wanted; !form.empty(); form = moreGeneral(form)) {
    for (size_t i = 0; i < available.size(); ++i) {
      if (identifiers[i] == form) chosen.push_back(available[i]);
    }
  }
  // Runs only when no form matched, and stops at the first readable one: "en-US" can serve
  // "en-GB", but "zh-Hans" cannot serve "zh-Hant".
  for (size_t i = 0; chosen.empty() && i < available.size(); ++i) {
    if (isReadableAs(identifiers[i], wanted)) chosen.push_back(available[i]);
  }
  return chosen;
}

}  // namespace

std::optional<std::string> canonicalLanguageIdentifier(std::string_view name) {
  std::string lowercase = asciiLowercased(name);
  // The table comes before the length check below, which would refuse "english" as a language
  // code.
  for (const auto& [englishName, code] : kLanguageNames) {
    if (lowercase == englishName) return std::string(code);
  }

  std::replace(lowercase.begin(), lowercase.end(), '_', '-');
  const auto subtags = split(lowercase, '-');
  const std::string_view language = subtags.front();
  if (language.size() < 2 || language.size() > 3 || !std::all_of(language.begin(), language.end(), isASCIILetter)) {
    return std::nullopt;
  }
  std::string identifier(language);
  for (const std::string_view subtag : std::span(subtags).subspan(1)) {
    if (subtag.empty() || subtag.size() > kLongestSubtag) return std::nullopt;
    if (!std::all_of(subtag.begin(), subtag.end(), isASCIIAlphanumeric)) return std::nullopt;
    identifier.append("-").append(capitalizedSubtag(subtag));
  }
  return identifier;
}

std::vector<std::string> chooseLocalizations(std::span<const std::string> available,
                                             std::span<const std::string> languages, std::string_view fallback) {
  if (available.empty()) return {};
  std::vector<std::string> identifiers;
  // Kept parallel to `available`: an index found in one is used in the other.
  for (const std::string& name : available) identifiers.push_back(comparable(name));

  std::vector<std::string_view> wishes(languages.begin(), languages.end());
  if (!fallback.empty()) wishes.push_back(fallback);
  // Repeating a wish is harmless, since one that is reached a second time served nothing the first
  // time.
  wishes.push_back("en");
  for (const std::string_view language : wishes) {
    if (auto chosen = localizationsServing(available, identifiers, language); !chosen.empty()) return chosen;
  }
  return {available.front()};
}

}  // namespace quodra
