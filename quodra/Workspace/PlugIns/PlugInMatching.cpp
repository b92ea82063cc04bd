#include <algorithm>

#include <quodra/Base/Logs.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Strings.h>
#include <quodra/Info/Plugins/ExtensionDictionary.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Unicode.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/PlugIns/PlugInMatching.h>
#include <quodra/Workspace/PlugIns/PlugInPropertyList.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>

namespace quodra {
namespace {

// Removes the run of digits that `text` begins with, and returns it without its leading zeros.
std::string_view takeNumber(std::string_view& text) {
  std::string_view digits = text.substr(0, text.find_first_not_of("0123456789"));
  text.remove_prefix(digits.size());
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  return digits;
}

// By bytes, except that runs of digits, however long, go by their value.
std::strong_ordering compareNumerically(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    if (isASCIIDigit(a[0]) && isASCIIDigit(b[0])) {
      const std::string_view numberA = takeNumber(a);
      const std::string_view numberB = takeNumber(b);
      if (numberA.size() != numberB.size()) return numberA.size() <=> numberB.size();
      if (numberA != numberB) return numberA <=> numberB;
    } else if (a[0] == b[0]) {
      a.remove_prefix(1);
      b.remove_prefix(1);
    } else {
      break;
    }
  }
  return a <=> b;
}

using Text = std::string_view;

struct Operator {
  Text prefix;
  bool (*holds)(Text value, Text operand);
};

// The first whose prefix fits counts.
constexpr Operator kOperators[] = {
    {"?GX-CONFORMS:", [](Text value, Text type) { return GXTypeConformsTo(value, type); }},
    {"?GX-IS:", [](Text value, Text type) { return GXTypeConformsTo(type, value); }},
    {"?",
     [](Text, Text rest) {
       QD_LOG_NOTICE(kDefaultLog, "Unrecognized match operator %@", "?" + std::string(rest));
       return false;
     }},
    {"<>", [](Text value, Text operand) { return std::is_neq(compareNumerically(value, operand)); }},
    {"<=", [](Text value, Text operand) { return std::is_lteq(compareNumerically(value, operand)); }},
    {"=>", [](Text value, Text operand) { return std::is_gteq(compareNumerically(value, operand)); }},
    {"=", [](Text value, Text operand) { return std::is_eq(compareNumerically(value, operand)); }},
    {"<", [](Text value, Text operand) { return std::is_lt(compareNumerically(value, operand)); }},
    {">", [](Text value, Text operand) { return std::is_gt(compareNumerically(value, operand)); }},
};

bool matchesString(Text value, Text pattern) {
  for (const Operator& candidate : kOperators) {
    if (pattern.starts_with(candidate.prefix)) return candidate.holds(value, pattern.substr(candidate.prefix.size()));
  }
  return std::is_eq(compareNumerically(value, pattern));
}

bool matches(const Value& value, const Value& pattern) {
  if (!value.string()) return false;
  if (pattern.string()) return matchesString(*value.string(), *pattern.string());
  return std::any_of(pattern.elements().begin(), pattern.elements().end(), [&](const Value& alternative) {
    if (!alternative.string()) QD_LOG_DEBUG(kDefaultLog, "Cannot match invalid query %@", pattern);
    return alternative.string() && matchesString(*value.string(), *alternative.string());
  });
}

// A pattern with an operator other than one leading "=" asks for no exact identifier, and neither does an empty one.
// An exact one begins with a letter or digit of any script; ill-formed UTF-8 begins with neither.
std::optional<Text> exactString(Text pattern) {
  if (pattern.starts_with('=')) pattern.remove_prefix(1);
  if (pattern.empty()) return std::nullopt;
  Text rest = pattern;
  if (!isLetterOrDigit(takeCodePoint(rest))) return std::nullopt;
  return pattern;
}

// Conditions that are for the plug-in's host to judge.
bool isIgnored(Text key, const Value& pattern) {
  return key.starts_with("ENTITLEMENT:") || key.starts_with("HYUserElection") || pattern.dictionary() ||
         (pattern.string() && pattern.string()->starts_with("?CODEREQUIREMENT"));
}

// One plug-in's values by query key. Its property lists are read only if a key needs them.
class PlugInValues {
 public:
  PlugInValues(const QDDatabase& db, const QDPluginData& record) : _db(db), _record(record) {}

  Value operator[](Text key) {
    if (std::optional<std::string> special = recordValue(key)) return std::move(*special);
    const Value& attribute = info()[kHYExtensionKey][kHYExtensionAttributesKey][key];
    return attribute.exists() ? attribute : info()[key];
  }

 private:
  std::optional<std::string> recordValue(Text key) const {
    using namespace plugInQueryKeys;
    if (key == kIdentifier) return copyString(_db, offeredIdentifier(_record));
    if (key == kExtensionPointName) return copyString(_db, _record.protocol);
    if (key == kUUID) return copyString(_db, _record.uuid);
    if (key == kContainingApplicationPath) return containingApplicationPath();
    return std::nullopt;
  }

  std::optional<std::string> containingApplicationPath() const {
    const QDBundleData* application = _QDBundleGet(_db, _record.containingBundle);
    if (application) return _QDAliasCopyPath(_db, application->alias).ok();
    QD_LOG_ERROR(kDefaultLog, "parentApp value for plugin was invalid");
    return std::nullopt;
  }

  const Dictionary& info() {
    if (!_info) {
      _info = qd_resolveKavletInfoPlistWithDictionary(
          plistDictionary(_db, _record.dictionary).entries(),
          plistDictionary(_db, _QDPluginGetSDKDictionaryDataUnit(_db, _record)));
    }
    return *_info;
  }

  const QDDatabase& _db;
  const QDPluginData& _record;
  std::optional<Dictionary> _info;
};

}  // namespace

bool matchesPattern(const Value& value, const Value& pattern) {
  if (pattern.is(Value::Kind::Boolean)) return pattern.isTrue() == (value.exists() && value.boolean() != false);
  return matches(value, pattern) || std::any_of(value.elements().begin(), value.elements().end(),
                                                [&](const Value& element) { return matches(element, pattern); });
}

std::vector<std::string> exactStringsIn(const Value& pattern) {
  std::vector<std::string> exact;
  for (const std::string& text : pattern.string() ? std::vector{*pattern.string()} : pattern.strings()) {
    if (const std::optional<Text> string = exactString(text)) exact.emplace_back(*string);
  }
  return exact;
}

bool pluginMatchesQuery(const QDDatabase& db, const QDPluginData& record, const Dictionary& query) {
  PlugInValues values(db, record);
  return std::all_of(query.begin(), query.end(), [&](const Dictionary::Entry& entry) {
    return isIgnored(entry.first, entry.second) || matchesPattern(values[entry.first], entry.second);
  });
}

}  // namespace quodra
