#include <gtest/gtest.h>

#include <quodra/Info/Records/BundleKeyTables.h>

namespace quodra::test {
namespace {

struct Row {
  FixedString<47> key;
};

// Keys that share a length, a key of the longest length, and the empty key.
constexpr Row kTable[] = {{"alpha"}, {"gamma"}, {"be"}, {"A-key-of-exactly-forty-seven-characters-for-you"}, {""}};

// A dictionary above eight entries a row is asked for each key instead of walked; both must find the same.
TEST(BundleKeyTables, FindEachKeyWhateverTheSizeOfTheDictionary) {
  const Dictionary small{{"gamma", 3},
                         {"delta", 4},
                         {"b", 5},
                         {"A-key-of-exactly-forty-seven-characters-for-you", 6},
                         {"A-key-of-exactly-forty-seven-characters-for-you!", 7},
                         {"", 8}};
  Dictionary large = small;
  for (int filler = 0; filler < 8 * static_cast<int>(std::size(kTable)); ++filler) {
    large.set("filler " + std::to_string(filler), filler);
  }
  for (const Dictionary* dictionary : std::initializer_list<const Dictionary*>{&small, &large}) {
    const auto values = valuesOfKeys<kTable>(*dictionary);
    std::vector<std::optional<int64_t>> found;
    for (const Value* value : values) found.push_back(value ? value->integer() : std::nullopt);
    EXPECT_EQ(found, (std::vector<std::optional<int64_t>>{std::nullopt, 3, std::nullopt, 6, 8}))
        << dictionary->size() << " entries";
  }
}

}  // namespace
}  // namespace quodra::test
