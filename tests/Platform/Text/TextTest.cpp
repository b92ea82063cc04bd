#include <gtest/gtest.h>

#include <quodra/Platform/Text/ASCII.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Text/FixedString.h>
#include <quodra/Platform/Text/PackedStrings.h>
#include <quodra/Platform/Text/RegularExpression.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Text/Unicode.h>

namespace quodra {
namespace {

TEST(Unicode, IllFormedUTF8IsRecognisedAndReplaced) {
  EXPECT_TRUE(isValidUTF8("aé\uFFFD\U0010FFFF"));
  for (const char* bad : {"\x80", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"}) {
    EXPECT_FALSE(isValidUTF8(bad)) << hexEncoded(asBytes(bad));
  }
  EXPECT_EQ(toUTF16("\xe2\x82z"), u"\uFFFDz");
  EXPECT_EQ(toUTF8(std::u16string{0xD83D, u'z'}), "\uFFFDz");
}

TEST(Unicode, UTF16UsesSurrogatePairs) {
  EXPECT_EQ(toUTF16("aé\U0001F600"), u"aé\U0001F600");
  EXPECT_EQ(toUTF8(u"aé\U0001F600"), "aé\U0001F600");
  EXPECT_EQ(utf16Length("aé\U0001F600"), 4u);
}

TEST(Unicode, CaseIsIgnoredBeyondASCII) {
  EXPECT_EQ(lowercased("ÉIß\xff"), "éiß\xff");
  EXPECT_TRUE(equalIgnoringCase("Maße", "mASSE"));
  EXPECT_TRUE(equalIgnoringCase("k", "\u212A"));
  EXPECT_FALSE(equalIgnoringCase("\xfe", "\xff"));
  const char* ascending[] = {"", "a", "AB", "aÉ", "B", "é"};
  for (size_t i = 1; i < std::size(ascending); ++i) {
    EXPECT_LT(compareIgnoringCase(ascending[i - 1], ascending[i]), 0) << ascending[i];
    EXPECT_GT(compareIgnoringCase(ascending[i], ascending[i - 1]), 0) << ascending[i];
  }
}

// Upper-case letters, the characters beside them and their images above 0x80, at every place of texts shorter than
// a word, of whole words and of words and a part.
TEST(ASCII, UppercaseIsFoundAnywhere) {
  const struct {
    char c;
    bool isUppercase;
  } cases[] = {{'A', true},  {'Z', true},  {'M', true},     {'@', false},    {'[', false},
               {'a', false}, {'z', false}, {'\xC1', false}, {'\xDA', false}, {'\0', false}};
  for (const auto [c, isUppercase] : cases) {
    for (size_t length = 1; length <= 20; ++length) {
      for (size_t at = 0; at < length; ++at) {
        std::string text(length, 'q');
        text[at] = c;
        EXPECT_EQ(hasASCIIUppercase(text), isUppercase) << int(c) << " at " << at << " of " << length;
      }
    }
  }
  EXPECT_FALSE(hasASCIIUppercase(""));
  EXPECT_TRUE(hasASCIIUppercase("org.example.App"));
}

TEST(Strings, EmptyPiecesSurvive) {
  EXPECT_EQ(join(split(",a,,b,", ','), "+"), "+a++b+");
  EXPECT_EQ(trimmed(" \t a b\r\n"), "a b");
  EXPECT_EQ(replacingAll("aaa", "aa", "aab"), "aaba");
  EXPECT_EQ(replacingAll("a", "", "b"), "a");
}

// Past 64 KB of characters, where the offsets no longer fit in 16 bits.
constexpr auto kLongText = [] {
  std::array<char, 70'000> text{};
  text.fill('x');
  return text;
}();
constexpr std::string_view kStringsToPack[] = {"", "a", "", "bcd", {kLongText.data(), kLongText.size()}, "z", ""};
constexpr auto kPackedStrings = packedStrings<kStringsToPack>();

TEST(PackedStrings, EachStringComesBackAsItWas) {
  ASSERT_EQ(kPackedStrings.size(), std::size(kStringsToPack));
  for (size_t index = 0; index < kPackedStrings.size(); ++index) {
    EXPECT_EQ(kPackedStrings[index], kStringsToPack[index]) << index;
  }
  static_assert(kPackedStrings[3] == "bcd" && kPackedStrings[5] == "z");
}

TEST(FixedString, HoldsAnyStringUpToItsCapacity) {
  struct Entry {
    FixedString<3> text;
    std::string_view expected;
  };
  constexpr Entry kEntries[] = {{"", ""}, {"a", "a"}, {"abc", "abc"}, {std::string_view("a\0c", 3), {"a\0c", 3}}};
  for (const auto& [text, expected] : kEntries) {
    EXPECT_EQ(text.view(), expected);
    EXPECT_TRUE(text == expected);
    EXPECT_FALSE(text == "ab");
  }
}

TEST(Encodings, Base64) {
  const char* cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xfe", "+//+"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encoded(asBytes(c[0])), c[1]);
    EXPECT_EQ(asText(base64Decoded(c[1]).value()), c[0]);
  }
  EXPECT_EQ(asText(base64Decoded("\n\tZm\n9v Yg\n").value()), "foob");
  for (const char* bad : {"Z", "Zg==Zg==", "Zm9\xff"}) EXPECT_EQ(base64Decoded(bad), std::nullopt) << bad;
}

TEST(Encodings, HexAndRoman) {
  EXPECT_EQ(hexEncoded(hexDecoded("00aFf0").value()), "00aff0");
  for (const char* bad : {"abc", "0g"}) EXPECT_EQ(hexDecoded(bad), std::nullopt) << bad;
  EXPECT_EQ(romanEncoded("a¥"), (Bytes{'a', 0xA5}));
  EXPECT_EQ(romanDecoded(Bytes{'a', 0xA5}), "a¥");
  EXPECT_EQ(romanEncoded("Я"), std::nullopt);
}

TEST(RegularExpression, SearchesAnywhereAndGivesUpOnRunaways) {
  const auto pattern = RegularExpression::compile("/(é|v)/.+$", RegularExpression::Case::Insensitive).value();
  EXPECT_TRUE(pattern.occursIn("host/É/" + std::string(100'000, 'x')));
  EXPECT_FALSE(pattern.occursIn("host/v/"));
  EXPECT_FALSE(RegularExpression::compile("v")->occursIn("V"));
  EXPECT_FALSE(RegularExpression::compile("(unclosed"));
  EXPECT_FALSE(RegularExpression::compile("(a+)+$")->occursIn(std::string(80, 'a') + "b"));
}

}  // namespace
}  // namespace quodra
