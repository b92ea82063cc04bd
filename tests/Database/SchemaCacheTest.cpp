#include <gtest/gtest.h>

#include <quodra/Database/SchemaCache.h>

namespace quodra {
namespace {

// A map of the cache stays within its bound however many keys pass through it, keeps the newest, and drops nothing for
// a key that it holds already.
TEST(SchemaCache, AMapMakesRoomOnlyWhenFullAndForANewKey) {
  constexpr size_t kBound = _QDSchemaCache::kKeptPerMap;
  std::unordered_map<uint64_t, int> map;
  for (uint64_t key = 0; key < 3 * kBound; ++key) {
    makeRoomFor(map, key);
    map.emplace(key, 0);
    ASSERT_EQ(map.size(), std::min<size_t>(key + 1, kBound)) << key;
    ASSERT_TRUE(map.contains(key));
  }
  const uint64_t held = map.begin()->first;
  makeRoomFor(map, held);
  EXPECT_EQ(map.size(), kBound);
  EXPECT_TRUE(map.contains(held));
}

}  // namespace
}  // namespace quodra
