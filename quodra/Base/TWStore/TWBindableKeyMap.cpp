/*
 * Keeps a 32-bit counter in the extra header bytes of a map's table, so the next key is stored
 * along with the map; issuing a key leaves the buckets alone.
 */
#include <quodra/Base/TWStore/TWBindableKeyMap.h>

namespace quodra {
namespace {

using KeyCounter = uint32_t;
constexpr uint32_t kFirstReservedKey = 0xFFFFFFFC;
constexpr uint32_t kReservedKeyCount = 4;

}  // namespace

Result<> TWBindableKeyMapAddTable(_TWStore& store, std::string_view name) {
  return TWMapAddMapTable(store, name, sizeof(KeyCounter));
}

Result<TWMap> TWBindableKeyMapInit(const _TWStore& store, std::string_view name) { return TWMapInit(store, name); }

uint32_t TWBindableKeyMapNextKey(_TWStore& store, const TWMap& map) {
  const auto* counter = recordIn<KeyCounter>(TWMapGetHeader(store, map));
  if (!counter) return 0;
  const uint32_t key = *counter;
  KeyCounter next = key + 1;
  // After key 0xFFFFFFFB, adding 4 to 0xFFFFFFFC wraps to 0.
  if (next >= kFirstReservedKey) next += kReservedKeyCount;
  TWMapWriteToHeader(store, map, 0, bytesOf(next)).ignore();  // the counter was just read there
  return key;
}

}  // namespace quodra
