/*
 * Renders a store, its tables and its units as indented text on a C stream. The dumps nest: the
 * store's visits its tables, a table's goes on to its header area and units when bytes are wanted,
 * and a unit's ends in a hex dump. The statistics instead gather all their totals first and print
 * them afterwards. Units are visited through the store's own enumeration, during which nothing may
 * be allocated or released.
 */
#include <map>
#include <string>

#include <quodra/Base/TWStore/Engine/IdentifierCache.h>
#include <quodra/Base/TWStore/Engine/Show.h>
#include <quodra/Platform/Log/Format.h>

namespace quodra::TWStore2::Show {
namespace {

constexpr size_t kPageWidth = 78;
constexpr size_t kStatisticsWidth = 56;
constexpr size_t kBytesPerLine = 16;

struct Tally {
  uint64_t count = 0;
  uint64_t bytes = 0;

  void add(uint64_t length) {
    ++count;
    bytes += length;
  }
};

template <class... Arguments>
void print(FILE* stream, std::string_view pattern, const Arguments&... arguments) {
  std::fputs(format(pattern, arguments...).c_str(), stream);
}

// The width includes the indent, so rules of different indents end in the same column: an indent
// of 2 leaves 76 marks of 78. The indent must not exceed the width, since the subtraction is
// unsigned.
void printRule(FILE* stream, char mark, size_t indent, size_t width = kPageWidth) {
  print(stream, "%s%s\n", std::string(indent, ' '), std::string(width - indent, mark));
}

// Steps are decimal: 1,536 bytes give "2 KB" and 2,500,000 give "2.5 MB".
std::string readableSize(uint64_t bytes) {
  if (bytes < 1'000) return format("%llu bytes", bytes);
  if (bytes < 1'000'000) return format("%.0f KB", double(bytes) / 1e3);
  return bytes < 1'000'000'000 ? format("%.1f MB", double(bytes) / 1e6) : format("%.2f GB", double(bytes) / 1e9);
}

// Labels are padded or cut to 24 characters, and a missing count prints as nine characters like a
// real one, so a row normally fills the 56 columns of the statistics rules.
void ShowSize(std::string_view label, std::optional<uint64_t> count, uint64_t bytes, FILE* stream) {
  print(stream, "%-24.24s %9llu (%10s)%s\n", label, bytes, readableSize(bytes),
        count ? format("%7llu u", *count) : " --------");
}

}  // namespace

void ShowBytes(ByteView bytes, FILE* stream) {
  for (size_t start = 0; start < bytes.size(); start += kBytesPerLine) {
    std::string digits;
    std::string characters;
    for (const uint8_t byte : bytes.subspan(start, std::min(kBytesPerLine, bytes.size() - start))) {
      // The characters so far count the bytes on this line, so two blanks open each group of four.
      // A full line makes four groups of 10 characters, the 40 that the column below holds.
      digits += format(characters.size() % 4 == 0 ? "  %02x" : "%02x", byte);
      characters += byte >= ' ' && byte <= '~' ? char(byte) : '.';
    }
    // The number is the address in memory, not an offset in the image. Padding keeps the
    // characters of a short last line in their column.
    print(stream, "    %08llx:  %-40.40s    %-16.16s\n", uintptr_t(&bytes[start]), digits, characters);
  }
}

void UnitContents(const Unit& unit, FILE* stream) {
  printRule(stream, '-', 2);
  print(stream, "    unit ID: %llu (0x%llx)\n    length:  %llu\n", unit.id().value, unit.id().value,
        unit.totalLength());
  ShowBytes(unit.payload(), stream);
}

void TableContents(const Store& store, const Table& table, bool showBytes, FILE* stream) {
  printRule(stream, '=', 0);
  print(stream,
        "  table ID:        %llu\n  name:            %s\n  bytes:           %p\n  length:          %llu\n"
        "  unit count:      %llu\n",
        table.id().value, table.getName(), bytesOf(table.name).data(), table.unit.payloadLength,
        store.getUnitCount(table));
  if (!showBytes) return;

  const ByteView header = store.getHeader(table);
  printRule(stream, '+', 2);
  print(stream, "    header length: %u\n", header.size());
  ShowBytes(header, stream);
  store.enumerateUnits(table, [&](const Unit& unit) { UnitContents(unit, stream); });
}

void StoreContents(const Store& store, bool showBytes, FILE* stream) {
  print(stream, "\n");
  printRule(stream, '*', 0);
  print(stream, "store:       %p\nbytes:       %p\nlength:      %llu\ntable count: %llu\n", &store, &store.getData(),
        store.getData().usedLength, store.getTableCount());
  store.enumerateTables([&](const Table& table) { TableContents(store, table, showBytes, stream); });
}

void MemoryStatistics(const Store& store, FILE* stream) {
  // A multimap, so that tables sharing a name, as in a damaged image, keep a row each. The keys
  // are views into the image, which stays in place because nothing here changes the store.
  std::multimap<std::string_view, Tally> unitsByTable;
  Tally allUnits;
  uint64_t tableBytes = 0;
  uint64_t cacheBytes = IdentifierCache::GetStatistics(store, store.catalog().cacheOffset).bytes;
  store.enumerateTables([&](const Table& table) {
    // This takes in the table's header area, which is part of its unit's payload.
    tableBytes += table.unit.totalLength();
    cacheBytes += IdentifierCache::GetStatistics(store, table.cacheOffset).bytes;
    Tally& units = unitsByTable.emplace(table.getName(), Tally{})->second;
    store.enumerateUnits(table, [&](const Unit& unit) {
      units.add(unit.totalLength());
      allUnits.add(unit.totalLength());
    });
  });

  print(stream, "+++++++++++++++++++++ MEMORY USAGE +++++++++++++++++++++\n");
  ShowSize("sizeof(Data):", std::nullopt, sizeof(Data), stream);
  ShowSize("sizeof(Table):", std::nullopt, sizeof(Table), stream);
  ShowSize("sizeof(Unit):", std::nullopt, sizeof(Unit), stream);
  ShowSize("sizeof(IdentifierCache):", std::nullopt, sizeof(IdentifierCache), stream);
  printRule(stream, '+', 0, kStatisticsWidth);
  for (const auto& [name, units] : unitsByTable) ShowSize(format("%s:", name), units.count, units.bytes, stream);
  printRule(stream, '+', 0, kStatisticsWidth);
  ShowSize("Tables:", std::nullopt, tableBytes, stream);
  ShowSize("Identifier caches:", std::nullopt, cacheBytes, stream);
  ShowSize("All units:", allUnits.count, allUnits.bytes, stream);
  ShowSize("Collectable:", std::nullopt, store.getData().garbageLength(), stream);
  ShowSize("Total bytes used:", std::nullopt, store.getData().liveLength, stream);
}

}  // namespace quodra::TWStore2::Show
