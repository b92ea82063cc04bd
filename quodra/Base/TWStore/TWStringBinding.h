// String bindings: a map from a string to an array of the identifiers that are bound to it. A bound string is retained;
// the array remains its maker's to dispose of. Readers and writers as in TWStore.h.
#pragma once

#include <vector>

#include <quodra/Base/TWStore/TWArray.h>
#include <quodra/Base/TWStore/TWMap.h>
#include <quodra/Base/TWStore/TWString.h>

namespace quodra {

struct TWStringBindingStore {
  TWMap map;
  TWStringStore strings;
  TWArrayStore arrays;
  // The owner's to use; the engine only carries them.
  uint32_t word1 = 0;
  uint32_t word2 = 0;
};

struct TWStringBindings {
  StringRef string;
  ArrayID array;
  std::span<const uint32_t> values;  // in the image
};

Result<> TWStringBindingStoreAddTable(_TWStore& store, std::string_view name);
Result<TWStringBindingStore> TWStringBindingStoreInit(const _TWStore& store, std::string_view name,
                                                      const TWStringStore& strings, const TWArrayStore& arrays,
                                                      uint32_t word1 = 0, uint32_t word2 = 0);

// NotFound when the string has no binding. Neither adds anything to the store.
Result<TWStringBindings> TWStringBindingGetBindings(const _TWStore& store, const TWStringBindingStore& bindings,
                                                    StringRef string);
Result<TWStringBindings> TWStringBindingFindStringAndBindings(const _TWStore& store,
                                                              const TWStringBindingStore& bindings,
                                                              std::string_view text);

// Just the bound values, in the image; none when the string has no binding.
template <StoredWord Value = uint32_t>
std::span<const Value> TWStringBindingGetValues(const _TWStore& store, const TWStringBindingStore& bindings,
                                                StringRef string) {
  const ArrayID array(TWMapGetValue(store, bindings.map, string.value).value_or(0));
  return TWArrayGetValues<Value>(store, bindings.arrays, array);
}

// As _TWArrayEnumerateAllValues on the bound array, so the visitor may change the store. NotFound without a binding.
template <StoredWord Value = uint32_t>
Result<> _TWStringBindingEnumerate(const _TWStore& store, const TWStringBindingStore& bindings, StringRef string,
                                   VisitorOf<uint32_t, Value> visit) {
  const auto array = TWMapGetValue(store, bindings.map, string.value);
  if (array) _TWArrayEnumerateAllValues<Value>(store, bindings.arrays, ArrayID(*array), visit);
  return array.status();
}

Result<> TWStringBindingSetBindings(_TWStore& store, const TWStringBindingStore& bindings, StringRef string,
                                    ArrayID array);
Result<> TWStringBindingRemoveBindings(_TWStore& store, const TWStringBindingStore& bindings, StringRef string);

// Every bound string, in no useful order.
std::vector<std::string> TWStringBindingCopyRBStrings(const _TWStore& store, const TWStringBindingStore& bindings);

// In no useful order. It walks a copy, so the visitor may change the store.
void _TWStringBindingEnumerateAllBindings(const _TWStore& store, const TWStringBindingStore& bindings,
                                          Visitor<StringRef, ArrayID> visit);

}  // namespace quodra
