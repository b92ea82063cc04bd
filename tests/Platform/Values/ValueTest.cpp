#include <cmath>

#include <quodra/Platform/Values/Value.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(Value, TheWrongKindAnswersNothing) {
  const Value info = Dictionary{{"name", "Notes"}, {"list", Array{"a", 1, "b"}}, {"left out", Value()}};
  EXPECT_EQ(info.entries().size(), 2u);
  EXPECT_EQ(info["name"].copyString(), "Notes");
  EXPECT_FALSE(info["name"].integer());
  EXPECT_FALSE(info["name"]["deeper"]["still"].exists());
  EXPECT_TRUE(info["name"].elements().empty());
  EXPECT_THAT(info["list"].strings(), testing::ElementsAre("a", "b"));
  EXPECT_EQ(Value(1e300).integer(), INT64_MAX);
  EXPECT_EQ(Value(std::nan("")).integer(), 0);
  EXPECT_EQ(info.description(), R"({ name = "Notes"; list = ("a", 1, "b"); })");
}

TEST(Value, EqualityAndHashAgree) {
  const struct {
    Value a, b;
    bool equal;
  } cases[] = {
      {1, 1u, true},
      {1, 1.0, true},
      {0.0, -0.0, true},
      {1, true, false},
      {1, 1.5, false},
      {-1, UINT64_MAX, false},
      {INT64_MAX, INT64_MAX - 1, false},
      {Value(), Value::null(), false},
      {"a", Bytes{'a'}, false},
      {Date{1}, Date{2}, false},
      {Array{1, 2}, Array{2, 1}, false},
      {Value::set({1, 2, 1}), Value::set({2, 1}), true},
      {Value::set({1, 2}), Array{1, 2}, false},
      {Dictionary{{"a", 1}, {"b", 2}}, Dictionary{{"b", 2}, {"a", 1}}, true},
      {Dictionary{{"a", 1}}, Dictionary{{"b", 1}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a << " and " << c.b;
    EXPECT_TRUE(!c.equal || c.a.hash() == c.b.hash()) << c.a;
  }
}

TEST(Dictionary, KeepsOrderAndFindsKeysAtEverySize) {
  Dictionary dictionary;
  for (int i = 0; i < 200; ++i) dictionary.set(std::to_string(i), i);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(dictionary.begin()->second, i);
    dictionary.set(std::to_string(i), -i);
    ASSERT_EQ(dictionary.begin()->second, -i);
    ASSERT_TRUE(dictionary.contains("199"));
    ASSERT_TRUE(dictionary.erase(std::to_string(i)));
    ASSERT_FALSE(dictionary.contains(std::to_string(i)));
  }
  EXPECT_TRUE(dictionary.empty());
}

}  // namespace
}  // namespace quodra
