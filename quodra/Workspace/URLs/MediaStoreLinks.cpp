#include <algorithm>

#include <quodra/Base/Bundles/BundleUtilities.h>
#include <quodra/Base/Logs.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/RegularExpression.h>
#include <quodra/Platform/Values/Path.h>
#include <quodra/Workspace/URLs/MediaStoreLinks.h>
#include <quodra/Workspace/URLs/WebHosts.h>

namespace quodra {
namespace {

constexpr std::string_view kShippedTableName = "MelotraStoreURLPatterns.plist";
constexpr std::string_view kShippedPatternsPath = "/System/Library/Tarrow/MelotraStoreURLPatterns.plist";

Value readTable(std::string_view path) { return readDictionaryFile(devicePath(path)).ok(); }

bool occursIn(const Value& pattern, std::string_view text) {
  if (!pattern.string()) return false;
  const auto expression = RegularExpression::compile(*pattern.string(), RegularExpression::Case::Insensitive);
  return expression && expression->occursIn(text);
}

bool anyOccursIn(const Value& patterns, std::string_view text) {
  const Array& all = patterns.elements();
  return std::any_of(all.begin(), all.end(), [&](const Value& pattern) { return occursIn(pattern, text); });
}

}  // namespace

std::optional<URL> MelotraStoreURL(const URL& link, FunctionRef<bool(const URL&)> canOpen) {
  const std::optional<std::string> host = link.host();
  if (!isWebURL(link) || !host || link.path().empty()) return std::nullopt;
  const std::optional<std::string>& query = link.components().query;
  const std::string pathAndQuery = query ? link.path() + "?" + *query : link.path();

  Value table = readTable(kMediaStoreTablePath);
  if (!table.exists()) table = readTable(appendingPathComponent(kFrameworkBundlePath, kShippedTableName));
  for (const Value& entry : table["p2-url-resolution"].elements()) {
    const std::string* scheme = entry["scheme-mapping"][asciiLowercased(*link.scheme())].string();
    const std::optional<URL> probe = scheme ? URL::parse(*scheme + "://") : std::nullopt;
    if (!probe || !canOpen(*probe)) continue;
    if (anyOccursIn(entry["host-patterns"], *host) && anyOccursIn(entry["path-patterns"], pathAndQuery))
      return link.withScheme(*scheme);
  }
  return std::nullopt;
}

bool conformsToOverridePatternWithKey(const URL& link, std::string_view key) {
  for (const std::string_view path : {kMediaStoreTablePath, kShippedPatternsPath}) {
    const Value pattern = readTable(path)[key];
    if (pattern.string()) return occursIn(pattern, link.string());
  }
  QD_LOG_NOTICE(kDefaultLog, "No URL pattern found for key %@", key);
  return false;
}

}  // namespace quodra
