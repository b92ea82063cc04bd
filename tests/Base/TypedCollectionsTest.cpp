/*
 * Checks that arrays, sets and dictionaries pass when they and their elements have the wanted
 * kind, an empty array included.
 */
#include <quodra/Base/TypedCollections.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(TypedCollections, CheckTheCollectionAndEveryElement) {
  constexpr ValueKinds kStrings{Value::Kind::String};
  EXPECT_TRUE(_QDIsArrayWithValuesOfClasses(Array{}, kStrings));
  EXPECT_TRUE(_QDIsSetWithValuesOfClasses(Value::set({"a"}), kStrings));
  EXPECT_TRUE(_QDIsDictionaryWithKeysAndValuesOfClasses(Dictionary{{"a", "b"}}, kStrings));
  // Each value has to fail all three checks: null, a bare string, and collections of the right
  // shape that hold a number.
  for (const Value& wrong : {Value(), Value("a"), Value(Array{"a", 1}), Value::set({1}), Value(Dictionary{{"a", 1}})}) {
    EXPECT_FALSE(_QDIsArrayWithValuesOfClasses(wrong, kStrings) || _QDIsSetWithValuesOfClasses(wrong, kStrings) ||
                 _QDIsDictionaryWithKeysAndValuesOfClasses(wrong, kStrings))
        << wrong;
  }
}

}  // namespace
}  // namespace quodra
