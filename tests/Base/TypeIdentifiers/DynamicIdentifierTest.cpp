/*
 * Checks identifiers that carry their own description: terms such as "1=xyz", written in base 32
 * behind "dyn.a". The Base32 tests cover the coding itself. The others build readable terms with
 * identifierOf and check what is written, which tags are read back, and how parents are followed
 * into a pedigree.
 */
#include <gtest/gtest.h>

#include <quodra/Base/TypeIdentifiers/Base32.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>

namespace quodra {
namespace {

using namespace std::string_literals;
using Groups = std::vector<TagsOfClass>;
using Strings = std::vector<std::string>;

std::string identifierOf(std::string_view terms) { return "dyn.a" + _GXBase32Encode(terms); }

TEST(Base32, EveryLengthRoundTrips) {
  // The s suffix keeps the embedded null byte, which makes ten bytes in all.
  const std::string bytes = "\xff\x00\x80 1=xyz\x7f"s;
  // Symbols needed for 0 to 10 bytes at five bits each: one byte takes 2, five take exactly 8.
  // Each further byte in the text above needs a further entry here.
  const size_t lengths[] = {0, 2, 4, 5, 7, 8, 10, 12, 13, 15, 16};
  for (size_t count = 0; count <= bytes.size(); ++count) {
    const std::string symbols = _GXBase32Encode(bytes.substr(0, count));
    EXPECT_EQ(symbols.size(), lengths[count]);
    EXPECT_EQ(_GXBase32Decode(symbols), bytes.substr(0, count));
  }
  EXPECT_EQ(_GXBase32Encode("\xff"), "96");
  EXPECT_EQ(_GXBase32Decode("GE81U8P4"), "1=xyz");
  // A ninth symbol holds five bits, too few for a byte, so it adds nothing.
  EXPECT_EQ(_GXBase32Decode("ge81u8p4a"), "1=xyz");
}

TEST(Base32, RefusesForeignSymbolsAndImpossibleGroups) {
  // The last two hold known symbols in impossible numbers: no count of bytes ends in a group of
  // three or six symbols.
  for (const char* bad : {"ge81u8pi", "ge81u8p4l", "ao", "a-", "a\xe1", "aaa", "ge81u8p4aaaaaa"}) {
    EXPECT_EQ(_GXBase32Decode(bad), std::nullopt) << bad;
  }
}

TEST(DynamicIdentifier, EncodingIsFixed) {
  const auto make = _GXTypeCreateDynamicIdentifierForTag;
  // The symbols decode to "1=xyz": the class name is recognised in any case and shortened to a
  // number, and the tag is folded.
  EXPECT_EQ(make("Public.Filename-Extension", "XYZ", TagCase::Insensitive, {}), "dyn.age81u8p4");
  EXPECT_EQ(make(kGXTagClassFilenameExtension, "aBc", TagCase::Sensitive, "PUBLIC.data"), identifierOf("?0=6:1=aBc"));
  // Parent and class are shortened to numbers, but a tag that happens to read "public.data" stays
  // spelled out.
  EXPECT_EQ(make(kGXTagClassDeviceModelCode, "public.data", TagCase::Sensitive, kGXTypePackage),
            identifierOf("?0=10:14=public.data"));
  // Characters that separate terms, names and values, as well as the backslash and the null byte,
  // get a backslash in front.
  EXPECT_EQ(make("x=y", "a,b:c\\\0"s, TagCase::Sensitive, kGXTypeFolder),
            identifierOf("?0=F:x\\=y=a\\,b\\:c\\\\\\\0"s));
  EXPECT_EQ(_GXTypeCreateDynamicIdentifierForFileInfo({}, "", "a.b"), identifierOf("?0=a.b"));
  EXPECT_EQ(_GXTypeCreateDynamicIdentifierForFileInfo({}, "a.b", {}), std::nullopt);
}

TEST(DynamicIdentifier, ReadsTags) {
  // Terms of one class are joined where the class first appeared, and empty values, nameless
  // classes and classes without values are dropped. The value "6" stays text, and so do class
  // names such as "1x" and "+1" that are not known short forms. Invalid UTF-8 is left out, and a
  // backslash at the very end stands for itself.
  const std::pair<std::string, Groups> cases[] = {
      {"?0=6:x\\=y=a\\,b\\:c\\\\\\\0"s, {{"x=y", {"a,b:c\\\0"s}}}},
      {"3=a/b:1=,x,6:=skipped:3=c/d:2=",
       {{"public.mime-type", {"a/b", "c/d"}}, {"public.filename-extension", {"x", "6"}}}},
      {"1x=a:+1=b:15=c:e=d", {{"1x", {"a"}}, {"+1", {"b"}}, {"15", {"c"}}, {"public.directory", {"d"}}}},
      {"\xff=a:k=\xc3,b\\", {{"k", {"b\\"}}}},
      {"no terms", {}},
  };
  for (const auto& [terms, groups] : cases) EXPECT_EQ(_GXDynamicCopyTagSpecification(identifierOf(terms)), groups);

  const std::string identifier = identifierOf("?1=p:3=m:1=,x,y");
  // The "?1" term is not a tag, and the empty value is passed over, so the first extension is "x"
  // and not "p".
  EXPECT_EQ(_GXDynamicCopyFirstTag(identifier, kGXTagClassFilenameExtension), "x");
  EXPECT_EQ(_GXDynamicCopyFirstTag(identifier, kGXTagClassOSType), std::nullopt);
  EXPECT_EQ(_GXDynamicValuesSearch(identifier, DynamicTermKind::Any).at(3).index, 2u);
  for (const char* bad : {"dyn.", "dyn.Age81u8p4", "dyn.age81u8pi"}) {
    EXPECT_TRUE(_GXDynamicValuesSearch(bad, DynamicTermKind::Any).empty()) << bad;
  }
}

TEST(DynamicIdentifier, PedigreeJoinsThoseOfTheParents) {
  const std::string nested = identifierOf("?0=un.declared");
  // Parents come from the "?0" term alone, not from a tag of class "0" or from another "?" term.
  const std::string identifier = identifierOf("?0=6,zz," + nested + ":0=tag.only:?1=not.parent");
  EXPECT_EQ(_GXDynamicCopyParentIdentifiers(identifier), (Strings{"public.data", "zz", nested}));

  const auto declared = [](std::string_view type) -> std::optional<Pedigree> {
    if (type != kGXTypeData) return std::nullopt;
    return Pedigree{"public.data", "public.item"};
  };
  EXPECT_EQ(_GXDynamicCopyPedigree(identifier, declared),
            (Pedigree{identifier, "public.data", "public.item", nested, "un.declared"}));
}

}  // namespace
}  // namespace quodra
