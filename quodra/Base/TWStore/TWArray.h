// Ordered lists of 32-bit values in a store. The values are untyped in the image: pass any StoredWord, and name the
// type to read, as in `TWArrayGetValues<StringRef>(…)`. Readers and writers as in TWStore.h.
//
// Readers take a missing or damaged array for an empty one. Writers fail with BadParameter for no array, UnitNotFound
// for a missing one, BadData for a damaged one, OutOfBounds for a bad index, or OutOfSpace.
#pragma once

#include <span>

#include <quodra/Base/TWStore/TWStore.h>

namespace quodra {

struct TWArrayStore {
  TableID headerTable;
  TableID valuesTable;
};

// Any value on its way into an array.
struct TWArrayValue {
  template <StoredWord Value>
  TWArrayValue(Value value) : word(std::bit_cast<uint32_t>(value)) {}

  uint32_t word;
};

// Adds one table; an array store needs two.
Result<> TWArrayStoreAddTable(_TWStore& store, std::string_view name);
Result<TWArrayStore> TWArrayStoreInit(const _TWStore& store, std::string_view headerTableName,
                                      std::string_view valuesTableName);

Result<ArrayID> TWArrayCreate(_TWStore& store, const TWArrayStore& arrays, std::span<const uint32_t> values = {});

// From a vector, array or span of typed values.
template <class Values>
requires StoredWord<typename Values::value_type> Result<ArrayID> TWArrayCreate(_TWStore& store,
                                                                               const TWArrayStore& arrays,
                                                                               const Values& values) {
  return TWArrayCreate(store, arrays, {reinterpret_cast<const uint32_t*>(values.data()), values.size()});
}

// Frees the array, but nothing that its values refer to.
void TWArrayDispose(_TWStore& store, const TWArrayStore& arrays, ArrayID array);

std::span<const uint32_t> TWArrayGetValues(const _TWStore& store, const TWArrayStore& arrays, ArrayID array);

template <StoredWord Value>
std::span<const Value> TWArrayGetValues(const _TWStore& store, const TWArrayStore& arrays, ArrayID array) {
  const auto words = TWArrayGetValues(store, arrays, array);
  return {reinterpret_cast<const Value*>(words.data()), words.size()};
}

inline uint32_t TWArrayGetCount(const _TWStore& store, const TWArrayStore& arrays, ArrayID array) {
  return uint32_t(TWArrayGetValues(store, arrays, array).size());
}

// Zero past the end.
template <StoredWord Value = uint32_t>
Value TWArrayGetValueAtIndex(const _TWStore& store, const TWArrayStore& arrays, ArrayID array, size_t index) {
  const auto words = TWArrayGetValues(store, arrays, array);
  return std::bit_cast<Value>(index < words.size() ? words[index] : 0u);
}

// For these two an index equal to the count appends.
Result<> TWArraySetValueAtIndex(_TWStore& store, const TWArrayStore& arrays, ArrayID array, size_t index,
                                TWArrayValue value);
Result<> TWArrayInsertValueAtIndex(_TWStore& store, const TWArrayStore& arrays, ArrayID array, size_t index,
                                   TWArrayValue value);
Result<> TWArrayAppendValue(_TWStore& store, const TWArrayStore& arrays, ArrayID array, TWArrayValue value);
Result<> TWArrayRemoveValueAtIndex(_TWStore& store, const TWArrayStore& arrays, ArrayID array, size_t index);

// GenericFailure for an array that is empty already.
Result<> TWArrayRemoveAllValues(_TWStore& store, const TWArrayStore& arrays, ArrayID array);

// The visitor gets the index and value of every value but zero. It walks a copy, so it may change the store.
void _TWArrayEnumerateAllValues(const _TWStore& store, const TWArrayStore& arrays, ArrayID array,
                                Visitor<uint32_t, uint32_t> visit);

template <StoredWord Value>
void _TWArrayEnumerateAllValues(const _TWStore& store, const TWArrayStore& arrays, ArrayID array,
                                VisitorOf<uint32_t, Value> visit) {
  _TWArrayEnumerateAllValues(store, arrays, array,
                             [&](uint32_t index, uint32_t word) { return visit(index, std::bit_cast<Value>(word)); });
}

}  // namespace quodra
