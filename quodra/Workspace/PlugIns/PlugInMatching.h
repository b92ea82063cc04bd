// The pattern language of plug-in queries, which QDPlugInQuery.h describes. Any thread; one that passes a database is a
// reader.
#pragma once

#include <quodra/Database/Plugins/QDPluginBundle.h>

namespace quodra {

// Whether a plug-in's value, which may be absent, fits the pattern.
bool matchesPattern(const Value& value, const Value& pattern);

// The strings that a pattern, or an array of them, asks for by equality.
std::vector<std::string> exactStringsIn(const Value& pattern);

// Whether the plug-in matches every entry. It need not be one that may be offered.
bool pluginMatchesQuery(const QDDatabase& db, const QDPluginData& record, const Dictionary& query);

}  // namespace quodra
