#include <algorithm>
#include <array>
#include <unordered_map>

#include <quodra/Base/TypeIdentifiers/Base32.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

using namespace std::string_view_literals;

// The last letter is the version of the encoding.
constexpr std::string_view kPrefix = "dyn.a";

// A term's abbreviation is its index here, so the order is frozen.
constexpr std::array kBuiltins = {
    kGXTypeConformsToKey,
    kGXTagClassFilenameExtension,
    kGXTagClassOSType,
    kGXTagClassMIMEType,
    kGXTagClassPasteboardType,
    "public.url-scheme"sv,
    kGXTypeData,
    kGXTypeText,
    kGXTypePlainText,
    kGXTypeUTF16PlainText,
    "com.zorvel.traditional-desktra-plain-text"sv,
    kGXTypeImage,
    kGXTypeVideo,
    kGXTypeAudio,
    kGXTypeDirectory,
    kGXTypeFolder,
    kGXTypePackage,
    kGXTypeURL,
    kGXTypeUTF16ExternalPlainText,
    kGXTypeContent,
    kGXTagClassDeviceModelCode,
};

std::string _GXAbbreviateTerm(std::string_view term) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  const auto index = static_cast<size_t>(std::find(kBuiltins.begin(), kBuiltins.end(), term) - kBuiltins.begin());
  if (index == kBuiltins.size()) return std::string(term);
  if (index < kDigits.size()) return {kDigits[index]};
  return {kDigits[index / 16], kDigits[index % 16]};
}

std::string_view _GXDebreviateTerm(std::string_view term) {
  if (term.empty() || term.size() > 2) return term;
  size_t index = 0;
  for (const char c : term) {
    const auto digit = hexDigitValue(c);
    if (!digit) return term;
    index = index * 16 + *digit;
  }
  return index < kBuiltins.size() ? kBuiltins[index] : term;
}

void _GXAppendCharactersAddingEscapes(std::string& terms, std::string_view text) {
  constexpr std::string_view kSpecial = ",:=\\\0"sv;
  for (const char c : text) {
    if (kSpecial.find(c) != kSpecial.npos) terms += '\\';
    terms += c;
  }
}

// Cuts a term string into its keys and values.
class TermScanner {
 public:
  explicit TermScanner(std::string_view terms) : _rest(terms) {}

  // The unescaped text before the next of the delimiters, or before the end.
  std::string takeUntil(std::string_view delimiters) {
    std::string text;
    while (!_rest.empty() && delimiters.find(_rest.front()) == delimiters.npos) {
      if (_rest.front() == '\\' && _rest.size() > 1) _rest.remove_prefix(1);
      text += _rest.front();
      _rest.remove_prefix(1);
    }
    return text;
  }

  bool skip(char delimiter) {
    if (!_rest.starts_with(delimiter)) return false;
    _rest.remove_prefix(1);
    return true;
  }

 private:
  std::string_view _rest;
};

struct Term {
  DynamicTermKind kind;
  std::string key;
  std::vector<std::string> values;  // Some may be empty.
};

Term expandedTerm(std::string_view key, std::vector<std::string> values) {
  if (!key.starts_with('?')) return {DynamicTermKind::Tag, std::string(_GXDebreviateTerm(key)), std::move(values)};
  for (std::string& value : values) value = _GXDebreviateTerm(value);
  return {DynamicTermKind::Property, std::string(_GXDebreviateTerm(key.substr(1))), std::move(values)};
}

// An identifier may come from anywhere, so text that is not UTF-8 is left out: a term for its key, and a value by
// emptying it.
std::vector<Term> decodeTerms(std::string_view identifier) {
  if (identifier.size() < kPrefix.size() || identifier[kPrefix.size() - 1] != kPrefix.back()) return {};
  const auto text = _GXBase32Decode(identifier.substr(kPrefix.size()));
  if (!text) return {};

  std::vector<Term> terms;
  TermScanner scanner(*text);
  do {
    const std::string key = scanner.takeUntil("=");
    if (!scanner.skip('=')) break;
    std::vector<std::string> values;
    do {
      values.push_back(scanner.takeUntil(",:"));
      if (!isValidUTF8(values.back())) values.back().clear();
    } while (scanner.skip(','));
    if (!key.empty() && isValidUTF8(key)) terms.push_back(expandedTerm(key, std::move(values)));
  } while (scanner.skip(':'));
  return terms;
}

}  // namespace

std::string _GXTypeCreateDynamicIdentifierForTag(std::string_view tagClass, std::string_view tag, TagCase tagCase,
                                                 std::optional<std::string_view> conformsTo) {
  const std::string storedTag = tagCase == TagCase::Insensitive ? asciiLowercased(tag) : std::string(tag);
  const std::string parent = asciiLowercased(conformsTo.value_or(""));
  if (conformsTo) conformsTo = parent;
  return *_GXTypeCreateDynamicIdentifierForFileInfo(storedTag, asciiLowercased(tagClass), conformsTo);
}

std::optional<std::string> _GXTypeCreateDynamicIdentifierForFileInfo(std::optional<std::string_view> tag,
                                                                     std::string_view tagClass,
                                                                     std::optional<std::string_view> conformsTo) {
  if (!tag && !conformsTo) return std::nullopt;
  std::string terms;
  if (conformsTo) {
    terms = "?0=";
    _GXAppendCharactersAddingEscapes(terms, _GXAbbreviateTerm(*conformsTo));
  }
  if (tag) {
    if (conformsTo) terms += ':';
    _GXAppendCharactersAddingEscapes(terms, _GXAbbreviateTerm(tagClass));
    terms += '=';
    _GXAppendCharactersAddingEscapes(terms, *tag);
  }
  return std::string(kPrefix) + _GXBase32Encode(terms);
}

std::vector<DynamicValue> _GXDynamicValuesSearch(std::string_view identifier, DynamicTermKind kind,
                                                 std::optional<std::string_view> key) {
  std::vector<DynamicValue> found;
  for (Term& term : decodeTerms(identifier)) {
    if ((kind != DynamicTermKind::Any && term.kind != kind) || (key && term.key != *key)) continue;
    for (size_t index = 0; index < term.values.size(); ++index) {
      if (!term.values[index].empty()) found.push_back({term.kind, term.key, index, std::move(term.values[index])});
    }
  }
  return found;
}

std::optional<std::string> _GXDynamicCopyFirstTag(std::string_view identifier, std::string_view tagClass) {
  auto tags = _GXDynamicValuesSearch(identifier, DynamicTermKind::Tag, tagClass);
  if (tags.empty()) return std::nullopt;
  return std::move(tags.front().value);
}

std::vector<TagsOfClass> _GXDynamicCopyTagSpecification(std::string_view identifier) {
  std::vector<TagsOfClass> groups;
  std::unordered_map<std::string, size_t> groupOfClass;
  for (Term& term : decodeTerms(identifier)) {
    std::erase(term.values, "");
    if (term.kind != DynamicTermKind::Tag || term.values.empty()) continue;
    const auto [group, isNew] = groupOfClass.try_emplace(term.key, groups.size());
    if (isNew) groups.push_back({std::move(term.key), {}});
    for (std::string& tag : term.values) groups[group->second].tags.push_back(std::move(tag));
  }
  return groups;
}

std::vector<std::string> _GXDynamicCopyParentIdentifiers(std::string_view identifier) {
  std::vector<std::string> parents;
  for (DynamicValue& parent : _GXDynamicValuesSearch(identifier, DynamicTermKind::Property, kGXTypeConformsToKey)) {
    parents.push_back(std::move(parent.value));
  }
  return parents;
}

// The recursion ends because a nested identifier is shorter than the one that holds it.
Pedigree _GXDynamicCopyPedigree(std::string_view identifier,
                                FunctionRef<std::optional<Pedigree>(std::string_view)> declaredPedigree) {
  Pedigree pedigree{std::string(identifier)};
  for (std::string& parent : _GXDynamicCopyParentIdentifiers(identifier)) {
    if (_GXTypeIdentifierIsDynamic(parent)) {
      pedigree.merge(_GXDynamicCopyPedigree(parent, declaredPedigree));
    } else if (auto declared = declaredPedigree(parent)) {
      pedigree.merge(*declared);
    } else if (_GXTypeIdentifierIsValid(parent)) {
      pedigree.insert(std::move(parent));
    }
  }
  return pedigree;
}

}  // namespace quodra
