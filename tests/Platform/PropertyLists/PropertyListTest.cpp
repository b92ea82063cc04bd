/*
 * Checks the reading and writing of property lists in XML and binary. Values are written and read
 * back, whole or by key, and lists made by hand pin down details that a round trip would miss. The
 * binary ones are assembled from hexadecimal objects, so that a test can place a bad reference,
 * count or trailer field exactly. Malformed input has to end in an error, and a value that could
 * not be read back has to be refused on writing.
 */
#include <cmath>
#include <random>

#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Encodings.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Values/URL.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

using namespace std::string_literals;
using test::must;

constexpr PropertyListFormat kFormats[] = {PropertyListFormat::XML, PropertyListFormat::Binary};
constexpr auto kCorrupt = PlatformError::PropertyListCorrupt;

// A binary list of these objects, given in hexadecimal, with references and offsets of one byte. The first is the root.
Bytes binaryList(const std::vector<std::string>& objects) {
  Bytes bytes = copyBytes(asBytes("bplist00"));
  Bytes offsets;
  for (const std::string& object : objects) {
    // Offsets count from the start of the header, so the root is at 8. One byte holds each offset,
    // so a list made here must keep its objects within the first 256 bytes.
    offsets.push_back(static_cast<uint8_t>(bytes.size()));
    append(bytes, hexDecoded(replacingAll(object, " ", "")).value());
  }
  Bytes trailer(32);
  // Bytes 6 and 7 are the sizes of an offset and of a reference, 15 is the low byte of the object
  // count and 31 that of the offset table's position. The root's index stays zero.
  trailer[6] = trailer[7] = 1;
  trailer[15] = static_cast<uint8_t>(objects.size());
  // Must come before the offsets are appended, while the size is still the table's position. For
  // the single object "09" that is 9, in a list of 42 bytes.
  trailer[31] = static_cast<uint8_t>(bytes.size());
  append(bytes, offsets);
  append(bytes, trailer);
  return bytes;
}

// Depth counts the arrays and not the number inside: a depth of 2 gives [[1]].
Value nestedArrays(int depth) { return depth == 0 ? Value(1) : Value(Array(1, nestedArrays(depth - 1))); }

// The integers sit around the limits of one, two, four and eight bytes, and UINT64_MAX is beyond
// the signed range. The strings include characters that XML cannot hold directly, such as \b, and
// the suffix s keeps the one that begins with a zero byte from ending there.
Value everyKind() {
  return Dictionary{
      {"strings", Array{"", " a\r\n\t<&]]> ", "\b", "\0é\U0001F600\uFFFF"s, std::string(300, 'x')}},
      {"integers", Array{0, -1, 255, 256, 65536, int64_t{1} << 32, INT64_MIN, INT64_MAX, UINT64_MAX}},
      {"reals", Array{0.1, -1.7976931348623157e308, HUGE_VAL}},
      {"\b:é", Array{true, false, Date{-86401}, Date{1e9}, Bytes{}, Bytes(20, 0xFE), Array{}, Dictionary{}}},
      {"", "strings"},
  };
}

TEST(PropertyList, EveryKindRoundTripsInOrder) {
  Array many;
  // More than 65536 distinct integers, so references of two bytes cannot number all the objects.
  for (int i = 0; i < 70'000; ++i) many.push_back(i);
  // The longest strings that are stored once, often enough to try the reader's budget.
  const Array repeated(100'000, Value(std::string(62, 'x') + "é"));

  for (const PropertyListFormat format : kFormats) {
    const Value read = must(readPropertyList(must(writePropertyList(everyKind(), format))));
    EXPECT_EQ(read, everyKind());
    EXPECT_EQ(read.description(), everyKind().description());
    for (const Value& value : {Value(many), Value(repeated), Value(2.0), nestedArrays(kPropertyListDepthLimit)}) {
      const Value copy = must(readPropertyList(must(writePropertyList(value, format))));
      // The kind is compared as well, so that 2.0 must come back as a real and not as the integer
      // 2. EXPECT_TRUE also keeps these huge values out of a failure message.
      EXPECT_TRUE(copy == value && copy.kind() == value.kind());
    }
  }
}

TEST(PropertyList, RefusesToWriteWhatItCouldNotReadBack) {
  // No value at all, a null, a set, a URL, text that is not UTF-8 as a value and as a key, and one
  // level more than the depth that round trips above.
  const Value unwritable[] = {Value(),
                              Array{Value::null()},
                              Value::set({1}),
                              URL::file("/a"),
                              "\xff",
                              Dictionary{{"\xff", 1}},
                              nestedArrays(kPropertyListDepthLimit + 1)};
  for (const PropertyListFormat format : kFormats) {
    for (const Value& value : unwritable)
      EXPECT_FAILS(writePropertyList(value, format), PlatformError::PropertyListUnwritable);
  }
  // XML spells a date as calendar text, and NaN has no such spelling.
  EXPECT_FAILS(writePropertyList(Date{NAN}, PropertyListFormat::XML), PlatformError::PropertyListUnwritable);
}

TEST(PropertyList, AnswersForOneKey) {
  for (const PropertyListFormat format : kFormats) {
    const Bytes bytes = must(writePropertyList(everyKind(), format));
    EXPECT_THAT(must(readPropertyListKeys(bytes)), testing::ElementsAre("strings", "integers", "reals", "\b:é", ""));
    // A missing key is no error: the reading succeeds and must equal what a lookup in the
    // dictionary gives.
    for (const char* key : {"reals", "\b:é", "", "missing"}) {
      EXPECT_EQ(must(readPropertyListValue(bytes, key)), everyKind()[key]);
    }
    const Bytes array = must(writePropertyList(Array{}, format));
    // An array is a sound list, but it has no keys, and the readers by key report it as corrupt.
    EXPECT_FAILS(readPropertyListKeys(array), kCorrupt);
    EXPECT_FAILS(readPropertyListValue(array, "a"), kCorrupt);
  }
}

TEST(PropertyList, AnswersForSeveralKeysInOnePassInTheirOrder) {
  // One key is missing, one is asked for twice, and the order differs from the list's. The answers
  // must follow the request, position by position.
  const std::string_view keys[] = {"missing", "\b:é", "reals", "", "reals"};
  for (const PropertyListFormat format : kFormats) {
    const Bytes bytes = must(writePropertyList(everyKind(), format));
    const std::vector<Value> values = must(readPropertyListValues(bytes, keys));
    ASSERT_EQ(values.size(), std::size(keys));
    for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], everyKind()[keys[i]]) << keys[i];
    EXPECT_FAILS(readPropertyListValues(must(writePropertyList(Array{}, format)), keys), kCorrupt);
  }
}

TEST(PropertyList, DamageGivesAnErrorOrAValueAndNothingWorse) {
  // The fixed seed repeats the same damage on every run.
  std::mt19937 random(1);
  for (const PropertyListFormat format : kFormats) {
    const Bytes good = must(writePropertyList(everyKind(), format));
    for (size_t length = 0; length + 1 < good.size(); ++length) {
      // The prefix gets a buffer of its own, so that a read past its end leaves the allocation
      // instead of finding the rest of the good list.
      EXPECT_FALSE(readPropertyList(copyBytes(ByteView(good).first(length)))) << length;
    }
    for (int round = 0; round < 5000; ++round) {
      Bytes damaged = good;
      // The new byte may equal the old one or fall inside a string, so a round cannot demand an
      // error.
      damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      if (const auto whole = readPropertyList(damaged); whole && whole->dictionary()) {
        // Where the damaged list still reads as a dictionary, the reading by key must agree with
        // the whole reading, even if the damage hit the key itself.
        EXPECT_EQ(must(readPropertyListValue(damaged, "strings")), (*whole)["strings"]);
      }
    }
  }
}

TEST(PropertyList, FileSurvivesARefusedWrite) {
  const std::string path = test::scratchPath("list.plist");
  // A missing file gives the system's error, distinct from the one for a file with the wrong
  // content.
  EXPECT_FAILS(readDictionaryFile(path), Errno::NoSuchFile);
  ASSERT_OK(writePropertyListFile(path, Array{1}, PropertyListFormat::Binary));
  // Null cannot be written, and the refusal must leave the earlier array in place, as the next
  // reading shows.
  EXPECT_FALSE(writePropertyListFile(path, Value::null(), PropertyListFormat::Binary));
  EXPECT_EQ(must(readPropertyListFile(path)), Value(Array{1}));
  EXPECT_FAILS(readDictionaryFile(path), kCorrupt);
}

TEST(XMLPropertyList, ReadsHandWrittenText) {
  // Space around a number is dropped, but the leading space of the string is kept. Its entity,
  // character reference, CDATA section and character instruction join into one text.
  const std::string_view text = R"(<?xml version="1.0" encoding="UTF-8"?>
    <!DOCTYPE plist SYSTEM "file:///nowhere.dtd">
    <plist version="1.0"><dict>  <!-- a comment -->
      <key>text</key> <string> a&amp;&#xE9;<![CDATA[<b>]]><?character 8?></string>
      <key>numbers</key> <array><integer> -7 </integer><integer>0x1F</integer><real>+1.5e1</real><true/></array>
      <key>date</key> <date>2001-03-01T01:02:03Z</date>
      <key>data</key> <data>
        AAEC
        /w==
      </data>
      <key>twice</key> <false/> <key>twice</key> <string/>
    </dict></plist>)";
  // 0x1F is 31 and +1.5e1 is 15. The first of March 2001 is 31 + 28 = 59 days after the first of
  // January, where dates count from, and 01:02:03 is 3723 seconds. The later of the two equal keys
  // wins.
  const Dictionary expected{{"text", " a&é<b>\b"},
                            {"numbers", Array{-7, 31, 15.0, true}},
                            {"date", Date{59 * 86400 + 3723}},
                            {"data", Bytes{0, 1, 2, 0xFF}},
                            {"twice", ""}};
  EXPECT_EQ(must(readPropertyList(asBytes(text))), Value(expected));
}

TEST(XMLPropertyList, RefusesMalformedAndHostileText) {
  // Arrays that are opened and not closed. A reader that recursed without a limit would run out of
  // stack here.
  std::string deep;
  for (int i = 0; i < 100'000; ++i) deep += "<array>";
  // The large integer is 2^64, one more than the UINT64_MAX that round trips above, and 2001 was
  // no leap year. The entity is refused whether it is declared inside the document or might be in
  // an external DTD.
  const std::string cases[] = {
      "<plist/>",
      "<plist><true/><true/></plist>",
      "<array><plist/></array>",
      "<array><key>a</key></array>",
      "<array>text</array>",
      "<key>a</key>",
      "<dict><true/></dict>",
      "<dict><key>a</key></dict>",
      "<dict><key>a</key><key>b</key><true/></dict>",
      "<string><true/></string>",
      "<colour/>",
      "<true>no</true>",
      "<integer>18446744073709551616</integer>",
      "<integer>1.5</integer>",
      "<real/>",
      "<date>2001-02-29T00:00:00Z</date>",
      "<data>*</data>",
      "<string><?character x?></string>",
      R"(<!DOCTYPE string [<!ENTITY a "b">]><string>&a;</string>)",
      R"(<!DOCTYPE string SYSTEM "x.dtd"><string>&a;</string>)",
      deep,
  };
  // The deep case is 700,000 characters long, so a message shows its beginning only.
  for (const std::string& text : cases) EXPECT_FAILS(readPropertyList(asBytes(text)), kCorrupt) << text.substr(0, 80);
}

TEST(BinaryPropertyList, MatchesHandWrittenBytes) {
  // Objects are numbered from 0. The root D2 has keys 1 and 2 and values 3 and 9, and the array at
  // 3 refers to 1 again for its "a". A length of 15 does not fit beside the type, so 4F is
  // followed by the integer 10 0F.
  const Bytes bytes = binaryList({"D2 0102 0309", "51 61", "62 00E9 0062", "A6 04 05 06 07 08 01", "09", "11 0100",
                                  "13 FFFFFFFFFFFFFFFE", "23 3FF8000000000000", "33 4000000000000000",
                                  "4F 100F 000000000000000000000000000000"});
  const Value value = Dictionary{{"a", Array{true, 256, -2, 1.5, Date{2}, "a"}}, {"éb", Bytes(15)}};
  EXPECT_EQ(must(readPropertyList(bytes)), value);
  // Writing must give the same bytes, which fixes the order of the objects, the width of the
  // integers and the sharing of "a".
  EXPECT_EQ(must(writePropertyList(value, PropertyListFormat::Binary)), bytes);

  // Object 1 is referred to twice and read as two equal arrays; 22 is a real of four bytes.
  EXPECT_EQ(must(readPropertyList(binaryList({"A2 0101", "A1 02", "22 3FC00000"}))), Value(Array(2, Array{1.5})));
}

// The bytes must be those of the respelled list itself, with a respelled string shared like any other.
TEST(BinaryPropertyList, RespelledStringsAreWrittenAsTheListThatHoldsThem) {
  const StringRespelling respell = [](std::string_view text) -> std::optional<std::string> {
    return text == "long-name" ? std::optional<std::string>("n") : std::nullopt;
  };
  // Holds "n" beside "long-name", so the respelling makes two different strings equal, and they
  // must then be stored once.
  const Value original =
      Dictionary{{"long-name", Array{"long-name", "n", 2}}, {"other", Dictionary{{"long-name", ""}}}};
  const Value respelled = Dictionary{{"n", Array{"n", "n", 2}}, {"other", Dictionary{{"n", ""}}}};
  bool changed = false;
  EXPECT_EQ(must(writeRespelledPropertyList(original, respell, changed)),
            must(writePropertyList(respelled, PropertyListFormat::Binary)));
  EXPECT_TRUE(changed);

  // The flag is still true from the call above, so the writer has to clear it as well as set it.
  EXPECT_EQ(must(writeRespelledPropertyList(everyKind(), respell, changed)),
            must(writePropertyList(everyKind(), PropertyListFormat::Binary)));
  EXPECT_FALSE(changed);
  EXPECT_FAILS(writeRespelledPropertyList(Dictionary{{"long-name", Value::null()}}, respell, changed),
               PlatformError::PropertyListUnwritable);
}

TEST(BinaryPropertyList, RefusesMalformedAndHostileBytes) {
  std::vector<std::string> doubling;
  // Object 0 refers twice to object 1, that one twice to object 2, and so on to object 59. Under
  // 200 bytes of objects would unfold without end in sight.
  for (uint8_t next = 1; next < 60; ++next) doubling.push_back("A2" + hexEncoded(Bytes{next, next}));
  doubling.push_back("09");

  // Object 0 of "A1 00" contains itself. In the 6F case, 2^63 units of two bytes make 2^64 bytes,
  // which wraps to 0 in 64 bits and would pass a careless bounds check.
  const std::vector<std::string> cases[] = {
      {"A1 00"},                   // A cycle.
      doubling,                    // 2^59 booleans.
      {"A1 01"},                   // A reference past the table.
      {"AF 13 7FFFFFFFFFFFFFFF"},  // Counts past the end, the second one overflowing.
      {"6F 13 8000000000000000"},
      {"52 61"},
      {"5F"},
      {"D1 0101", "09"},                        // A key that is no string.
      {"51 FF"},                                // Not ASCII.
      {"14 01000000000000000000000000000000"},  // Too large an integer.
      {"21 0000"},
      {"00"},
      {"80 00"},
  };
  for (const auto& objects : cases) EXPECT_FAILS(readPropertyList(binaryList(objects)), kCorrupt) << objects[0];

  // The offset table's only entry, and then each field of the trailer.
  for (const size_t fromEnd : {33, 26, 25, 24, 9, 1}) {
    Bytes bytes = binaryList({"09"});
    bytes[bytes.size() - fromEnd] = 0xF0;
    EXPECT_FAILS(readPropertyList(bytes), kCorrupt) << fromEnd;
  }
}

TEST(BinaryPropertyList, OneValueIsReadWithoutTheOthers) {
  // The value of "b" is object 4, an array that contains itself. Reading "a" must not touch it,
  // and asking for "b" must fail.
  const Bytes bytes = binaryList({"D2 0102 0304", "51 61", "51 62", "10 07", "A1 04"});
  EXPECT_EQ(must(readPropertyListKeys(bytes)).size(), 2u);
  EXPECT_EQ(must(readPropertyListValue(bytes, "a")), Value(7));
  EXPECT_FAILS(readPropertyListValue(bytes, "b"), kCorrupt);
  const std::string_view keys[] = {"a", "c"};
  EXPECT_THAT(must(readPropertyListValues(bytes, keys)), testing::ElementsAre(Value(7), Value()));
}

// Of two equal keys, the later one is what a whole reading keeps, and so what a reading by key answers.
TEST(BinaryPropertyList, TheLaterOfTwoEqualKeysIsTheOneAnswered) {
  // The keys are a, b, a with the values 1, 2, 3, so a search that stopped at the first match
  // would answer 1.
  const Bytes bytes = binaryList({"D3 010203 040506", "51 61", "51 62", "51 61", "10 01", "10 02", "10 03"});
  ASSERT_EQ(must(readPropertyList(bytes))["a"], Value(3));
  EXPECT_EQ(must(readPropertyListValue(bytes, "a")), Value(3));
  const std::string_view keys[] = {"b", "a"};
  EXPECT_THAT(must(readPropertyListValues(bytes, keys)), testing::ElementsAre(Value(2), Value(3)));
}

}  // namespace
}  // namespace quodra
