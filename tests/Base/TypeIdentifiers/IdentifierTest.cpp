/*
 * Pins the grammar of type identifiers, the rules for the reserved "dyn." prefix, and the
 * agreement of equality with the hash.
 */
#include <gtest/gtest.h>

#include <quodra/Base/TypeIdentifiers/Identifier.h>

namespace quodra {
namespace {

TEST(TypeIdentifier, Grammar) {
  // At least two parts of ASCII letters and digits are joined by periods; a hyphen may stand
  // inside a part but not at either end of it.
  for (const char* valid : {"a.b", "a-b.c-d.e1", "3d.x", "a--b.C"}) {
    EXPECT_TRUE(_GXTypeIdentifierIsValid(valid)) << valid;
  }
  for (const char* invalid : {"", ".", "abc", "a.b.", ".a.b", "a..b", "a-.b", "a.-b", "-a.b", "a.b-", "a b.c", "é.b"}) {
    EXPECT_FALSE(_GXTypeIdentifierIsValid(invalid)) << invalid;
  }
}

TEST(TypeIdentifier, DynamicOnesCannotBeDeclared) {
  EXPECT_TRUE(GXTypeIsDynamic("DYN.A"));
  EXPECT_FALSE(_GXTypeIdentifierIsDeclarable("dyn.a"));
  EXPECT_TRUE(_GXTypeIdentifierIsDeclarable("dynamo.a"));
  EXPECT_FALSE(_GXTypeIdentifierIsDynamic("dyn."));
  // This check goes by the prefix and accepts a space later on, whereas GXTypeIsDynamic also
  // refuses the malformed rest.
  EXPECT_TRUE(_GXTypeIdentifierIsDynamic("dyn.a b"));
  EXPECT_FALSE(GXTypeIsDynamic("dyn.a b"));
}

TEST(TypeIdentifier, EqualOnesHashAlike) {
  // "ß" equals "SS", so the hash has to fold as the comparison does, even where the lengths
  // differ.
  const char* pairs[][2] = {{"Public.JPEG", "public.jpeg"}, {"a.Я", "A.я"}, {"a.straße", "a.STRASSE"}};
  for (const auto& pair : pairs) {
    EXPECT_TRUE(GXTypeEqual(pair[0], pair[1])) << pair[0];
    EXPECT_EQ(_GXTypeHash(pair[0]), _GXTypeHash(pair[1])) << pair[0];
  }
  EXPECT_FALSE(GXTypeEqual("public.jpeg", "public.jpeg-2000"));
}

}  // namespace
}  // namespace quodra
