/*
 * Checks the compact form of property lists, in which common strings are replaced by short tokens
 * and strings that look like tokens are escaped. Dictionaries are compacted to bytes and read back
 * whole, by key, through a hint, or from a unit in a database, and must give the original values
 * each time. Other tests cover input that needs no compacting and input that has to be refused.
 */
#include <quodra/Database/PropertyLists/CommonStrings.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Platform/Crypto/Crypto.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <quodra/Platform/Text/Strings.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

TEST(CompactedPlist, StringsKeepTheirStoredSpelling) {
  const auto common = commonStrings();
  // A token is the table position in base 64, lowest digit first, with "a" as 0 and "_" as 63: 64
  // is "ab" and 255 is 63 + 3 * 64, "_d". Texts that equal a token, are empty or begin with "\b"
  // get a "\b" in front. "aa" and "ae" are no tokens, as 0 is already "a" and 256 lies past the
  // table, so they are stored as they are.
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {common[0], "a"}, {common[63], "_"}, {common[64], "ab"}, {common[255], "_d"},  {"", "\b"},
      {"a", "\ba"},     {"_d", "\b_d"},    {"\bx", "\b\bx"},   {"aa", std::nullopt}, {"ae", std::nullopt},
  };
  for (const auto& [text, stored] : cases) {
    EXPECT_EQ(compactedString(text), stored) << text;
    // No value from either function means that the text is unchanged, hence the two fallbacks to
    // the text itself.
    EXPECT_EQ(restoredString(stored.value_or(std::string(text))).value_or(std::string(text)), text);
  }
  EXPECT_EQ(format("%@", sha1(asBytes(join(common, "\n")))), "<060ab75b6384d4e56aee179d09302fe68f87d75a>")
      << "Stores in the field hold positions in this table.";
}

TEST(CompactedPlist, EveryValueComesBackWholeOrByKey) {
  // Mixes the hard cases: an empty value, a key that begins with the escape character and has a
  // colon, and a key "a" that reads like a token.
  const Dictionary original = {{"plain", 1.5},
                               {"RBBundleName", ""},
                               {"\bodd:key", Array{"x", Dictionary{{"first", true}, {"hidden", "a"}}}},
                               {"a", Value::arrayOf(commonStrings())}};
  const Bytes data = must(_QDPlistCompact(original));
  EXPECT_TRUE(asText(data).starts_with("qdplbplist"));
  EXPECT_EQ(asText(data).find("RBBundleName"), std::string::npos);

  const std::shared_ptr<_QDPlistHint> hint = _QDPlistDataGetHint(data);
  // Also asks for a key that is not there, so that a lookup that answers too readily is caught.
  const auto expectValues = [&](_QDPlistHint* through, ByteView bytes) {
    for (const auto& [key, value] : original) EXPECT_EQ(_QDPlistDataGetValueForKey(bytes, key, through), value) << key;
    EXPECT_FALSE(_QDPlistDataGetValueForKey(bytes, "RBBundleVersion", through).exists());
  };
  expectValues(nullptr, data);
  expectValues(hint.get(), data);
  // With nothing but the marker left to read, the answers can only come from the hint.
  expectValues(hint.get(), ByteView(data).first(9));
  EXPECT_EQ(_QDPlistDataGetDictionary(data, hint.get()).entries(), original);
  expectValues(hint.get(), {});

  const auto db = must(_QDDatabaseCreate(std::nullopt, 0, must(_QDCreateEmptyStore())));
  const PlistUnit unit = _QDPlistAdd(*db, original);
  // The keys are in a different order from the dictionary and one is absent. Each result must
  // stand at its key's index, with an empty value for the absent one.
  const std::string_view keys[] = {"a", "RBBundleVersion", "\bodd:key", "RBBundleName", "plain"};
  const std::vector<Value> values = plistValuesForKeys(*db, unit, keys);
  ASSERT_EQ(values.size(), std::size(keys));
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i], original[keys[i]]) << keys[i];
  EXPECT_THAT(plistValuesForKeys(*db, PlistUnit(), keys), testing::Each(Value()));
  // The keys' stored names, worked out once, find the same.
  EXPECT_EQ(plistValuesForKeys(*db, unit, keys, plistStoredKeys(keys)), values);
}

TEST(CompactedPlist, AKeyWithAColonIsReadFromTheWholeDictionary) {
  // The empty string and "a" need escaping, while the second dictionary has nothing to compact, so
  // both stored forms are read.
  const Dictionary compacted = {{"odd:key", Array{"a", ""}}, {"other", "hidden"}};
  const Dictionary plain = {{"odd:key", Array{"words"}}, {"other", 1}};
  for (const Dictionary& original : {compacted, plain}) {
    const Bytes data = must(_QDPlistCompact(original));
    const std::shared_ptr<_QDPlistHint> hint = _QDPlistDataGetHint(data);
    // Made after the compacting and anew for each dictionary, so it captures the three reads
    // alone. Only the two for the key with a colon log a line, and the hint does not spare the
    // second one.
    const LogCapture log;
    EXPECT_EQ(_QDPlistDataGetValueForKey(data, "other"), original["other"]);
    EXPECT_EQ(_QDPlistDataGetValueForKey(data, "odd:key"), original["odd:key"]);
    EXPECT_EQ(_QDPlistDataGetValueForKey(data, "odd:key", hint.get()), original["odd:key"]);
    const std::string slowPath = "Key 'odd:key' was requested and requires us to take a slow path.\n";
    EXPECT_EQ(log.text(), slowPath + slowPath);
  }
}

TEST(CompactedPlist, WhatNeedsNoCompactingIsAPlainPropertyList) {
  const Dictionary plain = {{"unusual", Array{"words"}}};
  EXPECT_EQ(must(readPropertyList(must(_QDPlistCompact(plain)))).entries(), plain);
  // Both strings read like tokens, but the data was written without the marker, so they must be
  // left alone.
  const Dictionary tokens = {{"a", "b"}};
  EXPECT_EQ(_QDPlistRestore(must(writePropertyList(tokens, PropertyListFormat::Binary))).entries(), tokens);
}

TEST(CompactedPlist, RefusesWhatIsNoDictionaryOrCouldNotBeSaved) {
  // In turn: no bytes, a marker that is one byte short, and a well-formed property list whose root
  // is an array.
  for (const Bytes& data :
       {Bytes(), copyBytes(asBytes("qdplbplis")), must(writePropertyList(Array{1}, PropertyListFormat::Binary))}) {
    EXPECT_FALSE(_QDPlistRestore(data).exists() || _QDPlistDataGetValueForKey(data, "a").exists() ||
                 _QDPlistDataGetHint(data));
  }
  const auto db = must(_QDDatabaseCreate(std::nullopt, 0, must(_QDCreateEmptyStore())));
  // That is 32 * 1,048,576 = 33,554,432 bytes. The refusal shows as an empty unit; a null value,
  // which property lists cannot hold, gets the same.
  EXPECT_FALSE(_QDPlistAdd(*db, {{"big", Bytes(32 << 20)}}));
  EXPECT_FALSE(_QDPlistAdd(*db, {{"null", Value::null()}}));
}

TEST(CompactedPlist, ACollectionThatIsNamedManyTimesIsTransformedOnce) {
  Value tree = "a";
  // Each level names the one below twice, so 64 levels make 2^64 paths to the leaf but only 64
  // arrays. Transforming an array at each mention would never finish.
  for (int depth = 0; depth < 64; ++depth) tree = Array{tree, tree};
  // The null makes the call fail, so the test does not depend on the huge tree being written out.
  EXPECT_FALSE(_QDPlistCompact({{"unwritable", Value::null()}, {"tree", tree}}));
}

}  // namespace
}  // namespace quodra::test
