/*
 * Pins the conversions between text and four-byte type codes, and the packing of a type and a
 * creator into one number.
 */
#include <quodra/Base/Text/OSType.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(OSType, FromAndToText) {
  // The yen sign becomes the single byte 0xA5 and short text is padded with zeros; a letter
  // without such a byte gives 0, unless it comes after the fourth character.
  const std::pair<Value, OSType> cases[] = {
      {"abcd", 0x61626364}, {"abcdЯ", 0x61626364}, {"a¥", 0x61A50000}, {"aЯ", 0}, {"????", 0}, {1234, 0},
  };
  for (const auto& [value, code] : cases) EXPECT_EQ(_QDGetOSTypeForPossibleString(value), code) << value;
  EXPECT_EQ(_QDGetRawOSTypeForPossibleString("????"), 0x3F3F3F3Fu);

  EXPECT_EQ(tagForOSType(0x61A56364), "a¥cd");
  EXPECT_EQ(tagForOSType(0), "");
  EXPECT_EQ(_QDCopyStringForOSType(0), "????");
  EXPECT_EQ(_QDPrintableOSType(0x61000000), R"(a\0\0\0)");
}

TEST(OSType, TypeAndCreatorShareANumber) {
  // The type takes the low 32 bits, where the unknown type is stored as 0, and the creator the
  // high 32.
  EXPECT_EQ(XRBNumberCreateWithQVFTypeAndCreatorCodes(kUnknownOSType, 1), int64_t{1} << 32);
  EXPECT_EQ(XRBNumberGetQVFTypeAndCreatorCodes(XRBNumberCreateWithQVFTypeAndCreatorCodes(0, 0xA5000001)),
            (TypeAndCreator{kUnknownOSType, 0xA5000001}));
}

}  // namespace
}  // namespace quodra
