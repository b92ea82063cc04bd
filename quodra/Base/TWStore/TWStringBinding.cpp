/*
 * Ties a string to an array of values through one map of the store, whose keys and values are the
 * plain words of a string reference and an array identifier. Init gives the map callbacks that
 * count its string keys, so setting and removing a binding can go straight to the map. A lookup by
 * text first finds the string's reference and then takes the same path as a lookup by reference.
 */
#include <quodra/Base/TWStore/TWStringBinding.h>

namespace quodra {

Result<> TWStringBindingStoreAddTable(_TWStore& store, std::string_view name) { return TWMapAddMapTable(store, name); }

Result<TWStringBindingStore> TWStringBindingStoreInit(const _TWStore& store, std::string_view name,
                                                      const TWStringStore& strings, const TWArrayStore& arrays,
                                                      uint32_t word1, uint32_t word2) {
  TWMapCallbacks callbacks;
  // The callbacks run after this function has returned, so they hold a copy of `strings`. There
  // are none for the values: whoever replaces or removes a binding still has to dispose of the old
  // array.
  callbacks.retainKey = [strings](_TWStore& in, uint32_t key) { TWStringRetain(in, strings, StringRef(key)); };
  callbacks.releaseKey = [strings](_TWStore& in, uint32_t key) { TWStringRelease(in, strings, StringRef(key)); };
  TWMap map = QD_TRY(TWMapInit(store, name, std::move(callbacks)));
  return TWStringBindingStore{std::move(map), strings, arrays, word1, word2};
}

Result<TWStringBindings> TWStringBindingGetBindings(const _TWStore& store, const TWStringBindingStore& bindings,
                                                    StringRef string) {
  const ArrayID array(QD_TRY(TWMapGetValue(store, bindings.map, string.value)));
  return TWStringBindings{string, array, TWArrayGetValues(store, bindings.arrays, array)};
}

Result<TWStringBindings> TWStringBindingFindStringAndBindings(const _TWStore& store,
                                                              const TWStringBindingStore& bindings,
                                                              std::string_view text) {
  // A string of up to four bytes has a reference even if it was never stored, so for an unbound
  // "abc" it is the map lookup below that reports NotFound.
  const StringRef string = TWGetStringForCharacters(store, bindings.strings, text);
  if (!string) return fail(Status::NotFound);
  return TWStringBindingGetBindings(store, bindings, string);
}

Result<> TWStringBindingSetBindings(_TWStore& store, const TWStringBindingStore& bindings, StringRef string,
                                    ArrayID array) {
  return TWMapSetValue(store, bindings.map, string.value, array.value);
}

Result<> TWStringBindingRemoveBindings(_TWStore& store, const TWStringBindingStore& bindings, StringRef string) {
  return TWMapRemoveValue(store, bindings.map, string.value);
}

std::vector<std::string> TWStringBindingCopyRBStrings(const _TWStore& store, const TWStringBindingStore& bindings) {
  std::vector<std::string> texts;
  _TWStringBindingEnumerateAllBindings(store, bindings, [&](StringRef string, ArrayID) {
    // A string whose text cannot be had as UTF-8 is left out, so there may be fewer texts than
    // bindings.
    if (auto text = TWStringCopyRBString(store, bindings.strings, string)) texts.push_back(std::move(*text));
  });
  return texts;
}

void _TWStringBindingEnumerateAllBindings(const _TWStore& store, const TWStringBindingStore& bindings,
                                          Visitor<StringRef, ArrayID> visit) {
  _TWMapEnumerateKeysAndValues(store, bindings.map, [&](uint32_t string, uint32_t array) {
    // Zero means "no string" and is never shown to the visitor; the walk goes on past it.
    return string != 0 ? visit(StringRef(string), ArrayID(array)) : Visit::Continue;
  });
}

}  // namespace quodra
