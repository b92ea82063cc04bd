// Dates as XML property lists write them: "2001-01-01T00:00:00Z". Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quodra/Platform/Values/Date.h>

namespace quodra {

// Whether the date falls in the years 0 to 9999.
bool hasXMLForm(Date date);

// For such a date. The fraction of a second is dropped.
std::string formatXMLDate(Date date);

std::optional<Date> parseXMLDate(std::string_view text);

}  // namespace quodra
