// Hash maps from 32-bit keys to 32-bit values, each living in one table of a store. A handle holds no addresses, so
// it stays good across writes and collection and for copies of its store. Readers and writers as in TWStore.h.
//
// Every function fails with BadData when the map's table or buckets are gone or damaged.
#pragma once

#include <functional>

#include <quodra/Base/TWStore/TWStore.h>
#include <quodra/Platform/Core/FunctionRef.h>

namespace quodra {

// For keys that stand for data elsewhere in the store. Each may be empty; without `hashKey` a key is its own hash.
struct TWMapCallbacks {
  std::function<void(_TWStore&, uint32_t key)> retainKey;
  std::function<void(_TWStore&, uint32_t key)> releaseKey;
  std::function<uint32_t(const _TWStore&, uint32_t key)> hashKey;
  std::function<bool(const _TWStore&, uint32_t key, std::string_view bytes)> keyMatchesBytes;
};

struct TWMap {
  TableID table;
  TWMapCallbacks callbacks;
};

struct TWMapEntry {
  uint32_t key;
  uint32_t value;
};

Result<> TWMapAddMapTable(_TWStore& store, std::string_view name, uint32_t extraHeaderLength = 0);

// NotFound when there is no table of that name.
Result<TWMap> TWMapInit(const _TWStore& store, std::string_view name, TWMapCallbacks callbacks = {});

// Whether the handle still leads to a sound map.
Result<> TWMapSync(const _TWStore& store, const TWMap& map);

// The owner's extra header bytes; empty when there are none.
ByteView TWMapGetHeader(const _TWStore& store, const TWMap& map);
Result<> TWMapWriteToHeader(_TWStore& store, const TWMap& map, uint32_t offset, ByteView bytes);

// An absent key is NotFound.
Result<uint32_t> TWMapGetValue(const _TWStore& store, const TWMap& map, uint32_t key);
Result<TWMapEntry> TWMapGetKeyAndValueForKeyData(const _TWStore& store, const TWMap& map, std::string_view bytes,
                                                 uint32_t hash);
// The first key from the bucket of `hash` on that `matches`, as the one above finds it, for a caller that can tell
// a match more cheaply than `keyMatchesBytes`.
Result<TWMapEntry> TWMapFindEntry(const _TWStore& store, const TWMap& map, uint32_t hash,
                                  FunctionRef<bool(uint32_t key)> matches);
Result<> TWMapSetValue(_TWStore& store, const TWMap& map, uint32_t key, uint32_t value);
Result<> TWMapRemoveValue(_TWStore& store, const TWMap& map, uint32_t key);

// The visitor gets key and value, in no useful order. It walks a copy, so it may change the store.
void _TWMapEnumerateKeysAndValues(const _TWStore& store, const TWMap& map, Visitor<uint32_t, uint32_t> visit);

}  // namespace quodra
