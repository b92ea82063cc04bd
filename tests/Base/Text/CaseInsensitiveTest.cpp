/*
 * Pins the case-insensitive byte hash to fixed values and checks that a set takes two spellings of
 * one name as the same element.
 */
#include <gtest/gtest.h>

#include <quodra/Base/Text/CaseInsensitive.h>

namespace quodra {
namespace {

TEST(CaseInsensitive, ByteHashIsFixed) {
  EXPECT_EQ(_XRBHash8BitCaseInsensitive(""), 0u);
  EXPECT_EQ(_XRBHash8BitCaseInsensitive("Я"), 0x5325u);
  EXPECT_EQ(_XRBHash8BitCaseInsensitive("я"), 0x537Au);

  // Of 129 bytes the middle one, with 64 on either side, leaves the hash unchanged, while the last
  // one alters it.
  const std::string end(64, 'a');
  EXPECT_EQ(_XRBHash8BitCaseInsensitive(end + "x" + end), _XRBHash8BitCaseInsensitive(end + "y" + end));
  EXPECT_NE(_XRBHash8BitCaseInsensitive(end + end + "x"), _XRBHash8BitCaseInsensitive(end + end + "y"));
}

TEST(CaseInsensitive, SetHoldsOneSpelling) {
  const CaseInsensitiveSet set{"Я.TXT", "я.txt"};
  EXPECT_EQ(set.size(), 1u);
  EXPECT_TRUE(set.contains(std::string_view("я.Txt")));
}

}  // namespace
}  // namespace quodra
