// The line layouts of the database dump: an indent, a label cut or padded to 14 columns, and a value. A reader of the
// database, for one thread.
#pragma once

#include <cstdio>
#include <span>

#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Database/QDDatabase.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Text/FixedString.h>

namespace quodra {

template <class Flag>
struct FlagName {
  Flag flag;
  FixedString<39> name;
};

// The names of the flags that are set, in the table's order, each followed by two blanks.
template <class Flag, size_t count>
std::string flagWords(std::type_identity_t<Flags<Flag>> flags, const FlagName<Flag> (&names)[count]) {
  std::string words;
  for (const FlagName<Flag>& entry : names) {
    if (flags.has(entry.flag)) words.append(entry.name.view()).append("  ");
  }
  return words;
}

// In local time: "1/31/26, 9:05 PM", the same with seconds and the zone, and "Jan 31, 2026 at 9:05:07 PM".
enum class DateStyle { Short, ShortWithLongTime, Medium };
std::string formatDate(Date date, DateStyle style);

class DumpWriter {
 public:
  // A record that is shown as part of another has depth 2.
  DumpWriter(FILE* stream, const QDDatabase& db, size_t depth = 1) : _stream(stream), _db(db), _indent(depth, '\t') {}

  template <class... Arguments>
  void print(std::string_view pattern, const Arguments&... arguments) const {
    write(format(pattern, arguments...));
  }

  // The first line of a record: its kind in the last indent, then "id:", the unit and the suffix.
  void heading(std::string_view kind, UnitID unit, std::string_view suffix = {}) const;
  // Indent, label and a blank; the caller ends the line.
  void beginLine(std::string_view label) const;
  void labelOnly(std::string_view label) const;

  void text(std::string_view label, std::string_view value) const;
  void number(std::string_view label, int64_t value) const;
  // A string that is missing shows as nothing.
  void string(std::string_view label, StringRef value) const;
  // The strings of an array, joined by ", ".
  void strings(std::string_view label, ArrayID array) const;
  // These two leave the line out when there is no value.
  void version(std::string_view label, QDVersionNumber value) const;
  void plist(std::string_view label, PlistUnit unit) const;

  // The words, then the whole number.
  template <class Flag, size_t count>
  void flags(std::string_view label, std::type_identity_t<Flags<Flag>> value,
             const FlagName<Flag> (&names)[count]) const {
    text(label, format("%s(%016llx)", flagWords(value, names), value));
  }

 private:
  void write(std::string_view text) const;

  FILE* const _stream;
  const QDDatabase& _db;
  const std::string _indent;
};

// One record of each table, as the whole dump shows it.
void _QDDisplayBundleData(FILE* stream, QDContext& context, BundleUnit unit, const QDBundleData& record);
void _QDDisplayContainerData(FILE* stream, QDContext& context, ContainerUnit unit, const QDContainerData& record);
void _QDDisplayPluginData(FILE* stream, QDContext& context, PluginUnit unit, const QDPluginData& record);
void _QDDisplayExtensionPointData(FILE* stream, QDContext& context, ExtensionPointUnit unit,
                                  const QDExtensionPointData& record);

}  // namespace quodra
