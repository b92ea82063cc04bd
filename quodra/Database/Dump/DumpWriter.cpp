#include <ctime>

#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Strings.h>
#include <quodra/Platform/Text/Strings.h>

namespace quodra {

std::string formatDate(Date date, DateStyle style) {
  constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A damaged header can hold any date; this keeps the conversion defined.
  constexpr double kFarthestTime = 1e15;
  const auto time = static_cast<time_t>(std::clamp(date.unixTime(), -kFarthestTime, kFarthestTime));
  tm local{};
  if (!localtime_r(&time, &local)) return "?";

  const int year = local.tm_year + 1900;
  const std::string day = style == DateStyle::Medium
                              ? format("%s %d, %d at", kMonths[local.tm_mon], local.tm_mday, year)
                              : format("%d/%d/%02d,", local.tm_mon + 1, local.tm_mday, year % 100);
  const std::string seconds = style == DateStyle::Short ? "" : format(":%02d", local.tm_sec);
  const std::string zone = style == DateStyle::ShortWithLongTime ? format(" %s", local.tm_zone) : "";
  return format("%s %d:%02d%s %s%s", day, (local.tm_hour + 11) % 12 + 1, local.tm_min, seconds,
                local.tm_hour < 12 ? "AM" : "PM", zone);
}

void DumpWriter::heading(std::string_view kind, UnitID unit, std::string_view suffix) const {
  print("%s%s\t%-14.14s %lu%s\n", _indent.substr(1), kind, "id:", unit.value, suffix);
}

void DumpWriter::beginLine(std::string_view label) const { print("%s%-14.14s ", _indent, label); }
void DumpWriter::labelOnly(std::string_view label) const { print("%s%-14.14s\n", _indent, label); }

void DumpWriter::text(std::string_view label, std::string_view value) const {
  beginLine(label);
  print("%s\n", value);
}

void DumpWriter::number(std::string_view label, int64_t value) const { text(label, std::to_string(value)); }
void DumpWriter::string(std::string_view label, StringRef value) const { text(label, stringCharacters(_db, value)); }

void DumpWriter::strings(std::string_view label, ArrayID array) const {
  text(label, join(_QDDatabaseGetStringArray(_db, array), ", "));
}

void DumpWriter::version(std::string_view label, QDVersionNumber value) const {
  if (const auto spelled = _QDVersionNumberCopyStringRepresentation(value)) text(label, *spelled);
}

void DumpWriter::plist(std::string_view label, PlistUnit unit) const {
  if (const Value dictionary = plistDictionary(_db, unit); dictionary.exists()) text(label, dictionary.description());
}

void DumpWriter::write(std::string_view text) const { std::fwrite(text.data(), 1, text.size(), _stream); }

}  // namespace quodra
