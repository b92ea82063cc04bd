#include <gtest/gtest.h>

#include <quodra/Database/Types/ConformanceCache.h>

namespace quodra::test {
namespace {

constexpr TypeUnit kAncestor{4};
constexpr uint32_t kTypeCount = 10'000;

TypeUnit type(uint32_t i) { return TypeUnit(8 + 4 * i); }

// How many of the answers, one for each type, it still gives; a wrong answer fails the test.
size_t answersKept(const ConformanceCache& cache) {
  size_t kept = 0;
  for (uint32_t i = 0; i < kTypeCount; ++i) {
    if (const std::optional<bool> known = cache.find(type(i), kAncestor)) {
      EXPECT_EQ(*known, i % 3 == 0) << i;
      ++kept;
    }
  }
  return kept;
}

TEST(ConformanceCache, KeepsMostAnswersOfAsManyTypesAsItIsSizedFor) {
  ConformanceCache large(kTypeCount);
  for (uint32_t i = 0; i < kTypeCount; ++i) large.remember(type(i), kAncestor, i % 3 == 0);
  EXPECT_GT(answersKept(large), kTypeCount * 3 / 4);

  ConformanceCache small;
  small.copyFrom(large);
  EXPECT_GT(answersKept(small), 3'000u);
  large.clear();
  EXPECT_EQ(answersKept(large), 0u);
}

}  // namespace
}  // namespace quodra::test
