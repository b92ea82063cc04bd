/*
 * Keeps each array as two units: a 12-byte header in one table, whose identifier is the array's,
 * and the words themselves in a unit of another table. Reads and changes of values go through
 * contentsOf, which checks the header against the values unit before it makes a span. Setting an
 * existing value writes one word in place. Every change of length goes through replaceTail, which
 * sizes the values unit, writes the values that moved and writes the header last, so the new count
 * is stored only once its values are.
 */
#include <algorithm>
#include <array>
#include <vector>

#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/TWArray.h>

namespace quodra {
namespace {

using TWStore2::bytesOfElements;
using TWStore2::Store;

constexpr uint32_t kWordLength = sizeof(uint32_t);
constexpr uint32_t kCapacityStep = 4;
constexpr uint32_t kLongArray = 256;

// The unit whose identifier is the array's.
struct _TWArrayData {
  UnitID valuesUnit;  // none while the capacity is 0
  uint32_t capacity;
  uint32_t count;
};
static_assert(sizeof(_TWArrayData) == 12);

// A checked view of an array, good until the image next grows.
struct Contents {
  _TWArrayData header;
  std::span<const uint32_t> values;
};

// Gives nothing for a damaged array: an unreadable header, a count above the capacity, or a values
// unit that is missing or too short for the capacity.
inline std::optional<Contents> contentsOf(const Store& store, const TWArrayStore& arrays, const TWStore2::Unit& unit) {
  const auto* header = recordIn<_TWArrayData>(unit.payload());
  if (!header || header->count > header->capacity) return std::nullopt;
  // No values unit is looked up here, and the test above has shown that the count is 0 too.
  if (header->capacity == 0) return Contents{};
  const TWStore2::Unit* values = store.getUnit(arrays.valuesTable, header->valuesUnit);
  // Dividing the length, rather than multiplying the capacity, keeps a huge damaged capacity from
  // overflowing. A unit longer than needed is accepted.
  if (!values || values->payloadLength / kWordLength < header->capacity) return std::nullopt;
  return Contents{*header, {reinterpret_cast<const uint32_t*>(values->payload().data()), header->count}};
}

// The header in the result is a copy that a caller can hand to replaceTail, but the values still
// lie in the image and must be copied out before anything is allocated.
Result<Contents> contentsToChange(_TWStore& handle, const TWArrayStore& arrays, ArrayID array) {
  const Store& store = handle.forWriting();
  if (!array) return fail(Status::BadParameter);
  const TWStore2::Unit* unit = store.getUnit(arrays.headerTable, UnitID(array.value));
  if (!unit) return fail(Status::UnitNotFound);
  const auto contents = contentsOf(store, arrays, *unit);
  if (!contents) return fail(Status::BadData);
  return *contents;
}

// Growing leaves the old values behind as garbage, so a long array grows by a share of its length.
uint32_t capacityFor(uint32_t count) {
  // Below 256 the step is 4, so 5 values get a capacity of 8. From 256 on it is a quarter of the
  // largest power of two within the count: 300 values have a step of 64 and get 320. A count of 0
  // gives 0.
  return uint32_t(TWStore2::roundUp(count, count < kLongArray ? kCapacityStep : std::bit_floor(count) / 4));
}

// Changes the values unit but only the caller's copy of the header, which the caller must write
// back. Reallocation keeps the identifier, so a header already stored still leads to the unit.
Result<> setCapacity(_TWStore& store, const TWArrayStore& arrays, _TWArrayData& header, uint32_t capacity) {
  if (capacity == header.capacity) return {};
  header.capacity = capacity;
  if (capacity == 0) {
    TWStoreFreeUnit(store, arrays.valuesTable, std::exchange(header.valuesUnit, {}));
    return {};
  }
  const size_t length = size_t(capacity) * kWordLength;
  header.valuesUnit = header.valuesUnit ? TWStoreReallocUnit(store, arrays.valuesTable, header.valuesUnit, length)
                                        : TWStoreAllocUnit(store, arrays.valuesTable, length);
  if (!header.valuesUnit) return fail(Status::OutOfSpace);
  return {};
}

// Every change of length: the values from `index` on become `tail`, which must not lie in the image.
Result<> replaceTail(_TWStore& store, const TWArrayStore& arrays, ArrayID array, _TWArrayData header, size_t index,
                     std::span<const uint32_t> tail) {
  // Callers have checked that `index` is no more than the old count, so no gap of unset values can
  // arise.
  header.count = uint32_t(index + tail.size());
  QD_TRY(setCapacity(store, arrays, header, capacityFor(header.count)));
  if (!tail.empty()) {
    const auto offset = uint32_t(index * kWordLength);
    // Values before `index` stay where they are. Inserting 5 at index 1 of 7, 8, 9 makes the tail
    // 5, 8, 9, written at byte offset 4.
    QD_TRY(TWStoreWriteToUnit(store, arrays.valuesTable, header.valuesUnit, offset, bytesOfElements(tail)));
  }
  return TWStoreWriteRecord(store, arrays.headerTable, UnitID(array.value), header);
}

}  // namespace

Result<> TWArrayStoreAddTable(_TWStore& store, std::string_view name) { return TWStoreAddTable(store, name).status(); }

Result<TWArrayStore> TWArrayStoreInit(const _TWStore& store, std::string_view headerTableName,
                                      std::string_view valuesTableName) {
  const TableID headers = QD_TRY(TWStoreGetTableWithName(store, headerTableName));
  const TableID values = QD_TRY(TWStoreGetTableWithName(store, valuesTableName));
  return TWArrayStore{headers, values};
}

Result<ArrayID> TWArrayCreate(_TWStore& store, const TWArrayStore& arrays, std::span<const uint32_t> values) {
  Store::Transaction transaction(store.forWriting());
  // A new array has no spare room: 5 values get a capacity of 5, and the first append raises it to
  // 8.
  _TWArrayData header{{}, uint32_t(values.size()), uint32_t(values.size())};
  if (!values.empty()) {
    header.valuesUnit = TWStoreAllocUnitWithData(store, arrays.valuesTable, bytesOfElements(values));
    if (!header.valuesUnit) return fail(Status::OutOfSpace);
  }
  const UnitID unit = TWStoreAllocRecord(store, arrays.headerTable, header);
  if (!unit) return fail(Status::OutOfSpace);
  // Reached only when both units exist, so a failed header allocation does not commit a values
  // unit that nothing refers to.
  transaction.commit();
  return ArrayID(unit.value);
}

void TWArrayDispose(_TWStore& store, const TWArrayStore& arrays, ArrayID array) {
  // The values go first, since only the header knows their unit. The counts are not checked, so an
  // array with a damaged count can still be disposed of.
  if (const auto* header = TWStoreGetRecord<_TWArrayData>(store, arrays.headerTable, UnitID(array.value))) {
    TWStoreFreeUnit(store, arrays.valuesTable, header->valuesUnit);
  }
  TWStoreFreeUnit(store, arrays.headerTable, UnitID(array.value));
}

std::span<const uint32_t> TWArrayGetValues(const _TWStore& handle, const TWArrayStore& arrays, ArrayID array) {
  const Store& store = handle.forReading();
  const TWStore2::Unit* unit = store.getUnit(arrays.headerTable, UnitID(array.value));
  const auto contents = unit ? contentsOf(store, arrays, *unit) : std::nullopt;
  return contents ? contents->values : std::span<const uint32_t>();
}

Result<> TWArraySetValueAtIndex(_TWStore& store, const TWArrayStore& arrays, ArrayID array, size_t index,
                                TWArrayValue value) {
  const auto [header, values] = QD_TRY(contentsToChange(store, arrays, array));
  // The insertion appends when the index equals the count and fails with OutOfBounds beyond that.
  if (index >= values.size()) return TWArrayInsertValueAtIndex(store, arrays, array, index, value);
  store.forWriting().put(values[index], value.word);
  return {};
}

Result<> TWArrayInsertValueAtIndex(_TWStore& store, const TWArrayStore& arrays, ArrayID array, size_t index,
                                   TWArrayValue value) {
  const auto [header, values] = QD_TRY(contentsToChange(store, arrays, array));
  if (index > values.size()) return fail(Status::OutOfBounds);
  std::vector<uint32_t> tail{value.word};
  // The values after the insertion point are copied out of the image, because resizing the values
  // unit may move them.
  tail.insert(tail.end(), values.begin() + ptrdiff_t(index), values.end());
  return replaceTail(store, arrays, array, header, index, tail);
}

Result<> TWArrayAppendValue(_TWStore& store, const TWArrayStore& arrays, ArrayID array, TWArrayValue value) {
  const auto [header, values] = QD_TRY(contentsToChange(store, arrays, array));
  // Only the new word is written. Going from 4 values to 5 reallocates for a capacity of 8; the
  // next three appends fit in it.
  return replaceTail(store, arrays, array, header, values.size(), {&value.word, 1});
}

Result<> TWArrayRemoveValueAtIndex(_TWStore& store, const TWArrayStore& arrays, ArrayID array, size_t index) {
  const auto [header, values] = QD_TRY(contentsToChange(store, arrays, array));
  if (index >= values.size()) return fail(Status::OutOfBounds);
  const std::vector<uint32_t> tail(values.begin() + ptrdiff_t(index) + 1, values.end());
  // The capacity can shrink here: going from 5 values to 4 takes it from 8 to 4. Removing the last
  // value leaves an empty tail, and then only the size and header change.
  return replaceTail(store, arrays, array, header, index, tail);
}

Result<> TWArrayRemoveAllValues(_TWStore& store, const TWArrayStore& arrays, ArrayID array) {
  const auto [header, values] = QD_TRY(contentsToChange(store, arrays, array));
  if (values.empty()) return fail(Status::GenericFailure);
  // A count of 0 gives a capacity of 0, which frees the values unit. The header unit stays, so the
  // identifier is still good for adding values.
  return replaceTail(store, arrays, array, header, 0, {});
}

void _TWArrayEnumerateAllValues(const _TWStore& store, const TWArrayStore& arrays, ArrayID array,
                                Visitor<uint32_t, uint32_t> visit) {
  const auto values = TWArrayGetValues(store, arrays, array);
  std::array<uint32_t, 256> onStack;
  // Up to 256 values are copied to the stack; only a longer array costs a heap allocation.
  std::vector<uint32_t> onHeap(values.size() > onStack.size() ? values.size() : 0);
  uint32_t* copy = onHeap.empty() ? onStack.data() : onHeap.data();
  std::copy(values.begin(), values.end(), copy);
  for (uint32_t index = 0; index < values.size(); ++index) {
    if (copy[index] != 0 && visit(index, copy[index]) == Visit::Stop) return;
  }
}

}  // namespace quodra
