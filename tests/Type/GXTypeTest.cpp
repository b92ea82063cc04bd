/*
 * Checks how the type functions look up tags, follow conformance, classify identifiers, suggest
 * file names and expand type sets, with LocalRegistry as the fixture. Most calls name no database,
 * while the type-set functions are handed `db()`. A test that needs a type beyond the core ones
 * installs a bundle that exports it before asking its first question. Only the test of remembered
 * answers changes a process-wide setting, and it puts it back.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Text/StringLocalizer.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Type/GXType.h>
#include <quodra/Type/TypeSets.h>
#include <tests/Support/LocalRegistry.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using Types = LocalRegistry;

constexpr std::string_view kExtension = kGXTagClassFilenameExtension;

// The preferred type for a file extension, optionally limited to types below `ancestor`. A tag
// without a fitting type still yields a dynamic identifier, which is why `value()` can be taken
// even for "zork".
std::string typeOf(std::string_view extension, std::optional<std::string_view> ancestor = std::nullopt) {
  return GXTypeCreatePreferredIdentifierForTag(kExtension, extension, ancestor).value();
}

// Guards the hand-written list against a misspelt parent, a tag given twice, and a type that no file could ever have.
TEST_F(Types, TheCoreTypesHangTogether) {
  // The list is read straight from the bundle, so that the registry's answers are compared with
  // their source.
  const Bundle core = Bundle::open(URL::file(devicePath(kMorvaneBundlePath), true)).value();
  const Array& declarations = core.infoDictionary()[kGXExportedTypeDeclarationsKey].elements();
  ASSERT_THAT(declarations, testing::Not(IsEmpty()));
  // Holds only while the core bundle is the sole source of declared types. Installing a bundle
  // that exports another type before this line would break it.
  EXPECT_EQ(_GXCopyDeclaredTypeIdentifiers().size(), declarations.size());

  for (const Value& declaration : declarations) {
    const std::string type = declaration[kGXTypeIdentifierKey].copyString().value();
    SCOPED_TRACE(type);
    EXPECT_TRUE(GXTypeCopyDescription(type));
    for (const std::string& parent : GXTypeCopyParentIdentifiers(type)) EXPECT_TRUE(GXTypeIsDeclared(parent)) << parent;
    for (const std::string_view tagClass : {kExtension, kGXTagClassMIMEType}) {
      for (const std::string& tag : GXTypeCopyAllTagsWithClass(type, tagClass)) {
        EXPECT_THAT(GXTypeCreateAllIdentifiersForTag(tagClass, tag), ElementsAre(type));
        // Of two booleans, EXPECT_NE demands that exactly one is true: a type with a file tag is
        // either data or a directory, never both or neither. A type without an extension or MIME
        // type does not get here.
        EXPECT_NE(GXTypeConformsTo(type, kGXTypeData), GXTypeConformsTo(type, kGXTypeDirectory));
      }
    }
  }
}

TEST_F(Types, TagsConvertToDeclaredTypesAndBack) {
  EXPECT_EQ(typeOf("JPG"), kGXTypeJPEG);
  // The ancestor's spelling is matched without regard to case, as the tag's is.
  EXPECT_EQ(typeOf("jpg", "Public.Image"), kGXTypeJPEG);
  EXPECT_EQ(GXTypeCreatePreferredIdentifierForTag(kGXTagClassMIMEType, "Image/PNG"), kGXTypePNG);
  // The order counts: the first extension is the one that a suggested file name receives, as in
  // "photo.jpeg".
  EXPECT_THAT(GXTypeCopyAllTagsWithClass("PUBLIC.JPEG", kExtension), ElementsAre("jpeg", "jpg", "jpe"));
  EXPECT_EQ(GXTypeCopyPreferredTagWithClass(kGXTypePDF, kGXTagClassMIMEType), "application/pdf");
  EXPECT_EQ(GXTypeCopyPreferredTagWithClass(kGXTypeImage, kExtension), std::nullopt);
}

TEST_F(Types, ATagThatNoFittingTypeCarriesGetsADynamicOne) {
  const std::string unknown = typeOf("Zork", kGXTypeImage);
  EXPECT_EQ(_GXTypeGetStatus(unknown), GXTypeStatus::Dynamic);
  // Extensions are folded to lower case before they go into the identifier, so "Zork" and "zORK"
  // under the same ancestor make the same one, and the tag read back is "zork".
  EXPECT_THAT(GXTypeCreateAllIdentifiersForTag(kExtension, "zORK", kGXTypeImage), ElementsAre(unknown));
  EXPECT_EQ(GXTypeCopyPreferredTagWithClass(unknown, kExtension), "zork");
  EXPECT_TRUE(GXTypeConformsTo(unknown, kGXTypeData));
  EXPECT_FALSE(GXTypeConformsTo(unknown, kGXTypeText));
  EXPECT_EQ(GXTypeCopyDescription(unknown), std::nullopt);

  // A declared type does carry "png", but it does not conform to text, so the search passes over
  // it. Under an undeclared ancestor nothing declared fits either.
  EXPECT_TRUE(GXTypeIsDynamic(typeOf("png", kGXTypeText)));
  EXPECT_TRUE(GXTypeIsDynamic(typeOf("png", "com.example.undeclared")));
  // OS types, unlike extensions, are case-sensitive, so these are two different tags.
  EXPECT_NE(GXTypeCreatePreferredIdentifierForTag(kGXTagClassOSType, "ZORK"),
            GXTypeCreatePreferredIdentifierForTag(kGXTagClassOSType, "zork"));

  EXPECT_THAT(
      _GXTypeCopyDynamicIdentifiersForTags(kGXTypePNG),
      UnorderedElementsAre(_GXTypeCreateDynamicIdentifierForTag(kExtension, "png", kGXTypeData),
                           _GXTypeCreateDynamicIdentifierForTag(kGXTagClassMIMEType, "image/png", kGXTypeData)));
}

// A client remembers its answers by the question's exact text, beside a snapshot that never changes: asked again, in
// another spelling or of another kind, it answers as the search does.
TEST_F(Types, AClientAnswersFromWhatItRemembersAsTheSearchDoes) {
  install(BundleBuilder::application("Sketcher")
              .exportedType("com.example.sketch", {std::string(kGXTypePlainText)}, {"sketch"}),
          itemTypes::kSystem);
  // "sketch" is asked both as an extension and as a MIME type: the same text in another tag class
  // must not receive the remembered answer of the first.
  const struct {
    std::string_view tagClass, tag;
  } tags[] = {{kExtension, "sketch"},
              {kExtension, "SKETCH"},
              {kExtension, "jpg"},
              {kGXTagClassMIMEType, "sketch"},
              {kGXTagClassMIMEType, "image/png"},
              {kExtension, "zork"}};
  // Of the pairs of identifiers, two spell the same text when joined, and one is too long to be kept in a line.
  const std::string_view types[] = {"com.example.sketch",
                                    "COM.EXAMPLE.SKETCH",
                                    kGXTypeJPEG,
                                    "com.example.none",
                                    "com.example.sketchpublic.plain-",
                                    "com.example.sketch.whose.pair.is.too.long"};
  // "text" completes the ambiguous pair: "com.example.sketch" with "public.plain-text" and
  // "com.example.sketchpublic.plain-" with "text" join to the same characters, yet the first pair
  // conforms and the second does not.
  const std::string_view ancestors[] = {kGXTypePlainText, kGXTypeImage, kGXTypeData, "text"};
  // Asks everything in a fixed order, 6 tags and then 6 times 4 pairs, so that two runs give 30
  // strings that can be compared one by one.
  const auto answers = [&] {
    std::vector<std::string> all;
    for (const auto& [tagClass, tag] : tags)
      all.push_back(GXTypeCreatePreferredIdentifierForTag(tagClass, tag).value());
    for (const std::string_view type : types) {
      for (const std::string_view ancestor : ancestors) all.push_back(GXTypeConformsTo(type, ancestor) ? "yes" : "no");
    }
    return all;
  };
  // Must be taken before the server setting changes, since it is the measure for the two later
  // runs.
  const std::vector<std::string> searched = answers();
  // Shows that the installed type is found. Otherwise all runs could agree on a dynamic identifier
  // and prove little.
  EXPECT_EQ(searched.front(), "com.example.sketch");

  _QDDefaults::sharedInstance().setHasServer(true);
  // Declarators are initialized from left to right, so `first` is complete before `again` repeats
  // the same questions.
  const std::vector<std::string> first = answers(), again = answers();
  _QDDefaults::sharedInstance().setHasServer(false);
  EXPECT_EQ(first, searched);
  EXPECT_EQ(again, searched);
}

TEST_F(Types, ConformanceLeadsUpwardsOnly) {
  EXPECT_TRUE(GXTypeConformsTo("Public.PNG", "PUBLIC.item"));
  // An identifier conforms to itself even when it is invalid, whatever its case.
  EXPECT_TRUE(GXTypeConformsTo("not valid", "NOT VALID"));
  EXPECT_FALSE(GXTypeConformsTo(kGXTypeImage, kGXTypePNG));
  EXPECT_FALSE(GXTypeConformsTo("com.example.a", "com.example.b"));
  EXPECT_THAT(GXTypeCopyChildIdentifiers(kGXTypeURL), ElementsAre(kGXTypeFileURL));
  EXPECT_THAT(GXTypeCopyParentIdentifiers(kGXTypeScalableVectorGraphics), ElementsAre(kGXTypeImage, kGXTypeXML));
}

TEST_F(Types, APedigreeHasNearerAncestorsFirst) {
  // Both direct parents come before anything above them, and the type itself is given in its
  // declared spelling.
  EXPECT_THAT(_GXTypeCopyPedigree("Public.SVG-image"),
              ElementsAre(kGXTypeScalableVectorGraphics, kGXTypeImage, kGXTypeXML, kGXTypeData, kGXTypeContent,
                          kGXTypeText, kGXTypeItem));
  const std::string dynamic = typeOf("zork", kGXTypeData);
  EXPECT_THAT(_GXTypeCopyPedigree(dynamic), ElementsAre(dynamic, kGXTypeData, kGXTypeItem));
  // A dynamic type made without an ancestor has no pedigree, not even itself, whereas undeclared
  // and invalid identifiers return themselves as the caller spelled them.
  EXPECT_THAT(_GXTypeCopyPedigree(typeOf("zork")), IsEmpty());
  EXPECT_THAT(_GXTypeCopyPedigree("com.example.Undeclared"), ElementsAre("com.example.Undeclared"));
  EXPECT_THAT(_GXTypeCopyPedigree("x"), ElementsAre("x"));
}

TEST_F(Types, OnlyDeclaredTypesHaveADeclaration) {
  EXPECT_EQ(_GXTypeGetStatus("x"), GXTypeStatus::Invalid);
  EXPECT_EQ(_GXTypeGetStatus("com.example.undeclared"), GXTypeStatus::Undeclared);
  EXPECT_EQ(_GXTypeGetStatus(kGXTypeData), GXTypeStatus::Declared);
  EXPECT_EQ(GXTypeCopyDeclaration("com.example.undeclared"), std::nullopt);
  EXPECT_TRUE(_GXTypeIsWildcard(kGXTypeData));
  EXPECT_FALSE(_GXTypeIsWildcard(kGXTypePNG));
  EXPECT_EQ(GXTypeCopyDescription(kGXTypeFolder), "Folder");
  EXPECT_EQ(GXTypeCopyDeclaringBundleURL(kGXTypePNG).value().path(), devicePath(kMorvaneBundlePath));
}

TEST_F(Types, ASuggestedNameGainsAnExtensionOnlyWhenItNeedsOne) {
  // The exported extension contains slashes and would turn a name into a path. The last case
  // expects it to be passed over for the parent's, which gives "thing.png".
  install(BundleBuilder::application("Sly").exportedType("com.example.sly", {"public.png"}, {"x/../../y"}),
          itemTypes::kSystem);
  // An extension that does not fit is kept and another appended, as in "notes.txt.jpeg". A type
  // that offers no extension leaves the name alone.
  const struct {
    std::string_view name, type, expected;
  } cases[] = {
      {"photo", kGXTypeJPEG, "photo.jpeg"},
      {"photo.JPG", kGXTypeJPEG, "photo.JPG"},
      {"notes.txt", kGXTypeJPEG, "notes.txt.jpeg"},
      {"main.c", kGXTypePlainText, "main.c"},        // A descendant's extension.
      {"notes", kGXTypeUTF8PlainText, "notes.txt"},  // An ancestor's.
      {"notes.txt", kGXTypeUTF8PlainText, "notes.txt"},
      {"thing", kGXTypeItem, "thing"},
      {"thing", "not valid", "thing"},
      {"thing", "com.example.sly", "thing.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(_GXTypeCreateSuggestedFilename(c.name, c.type), c.expected) << c.type;
}

TEST_F(Types, SetsGrowAlongConformanceAndGatherTags) {
  // The members keep their own spelling in both results, except the dynamic one: it is absent, and
  // its ancestor, the folder type, stands in for it.
  const TypeSet types{"Public.URL", "com.example.undeclared", typeOf("zork", kGXTypeFolder)};
  EXPECT_THAT(_GXTypeSetCopyConformsToTypeSet(db(), types),
              UnorderedElementsAre("Public.URL", "com.example.undeclared", kGXTypeData, kGXTypeItem, kGXTypeFolder,
                                   kGXTypeDirectory));
  EXPECT_THAT(
      _GXTypeSetCopyConformingTypeSet(db(), types),
      UnorderedElementsAre("Public.URL", "com.example.undeclared", kGXTypeFileURL, kGXTypeFolder, kGXTypeVolume));

  // Keeps the tag's case, which the default folding of extensions would lose.
  const auto spelled = [](std::string_view tagClass, std::string_view tag) {
    return _GXTypeCreateDynamicIdentifierForTag(tagClass, tag, TagCase::Sensitive, std::nullopt);
  };
  const TypeSet tagged{std::string(kGXTypeTIFF), spelled(kExtension, "TIF"), spelled(kGXTagClassOSType, "abcd"),
                       spelled(kGXTagClassOSType, "ABCD")};
  EXPECT_THAT(_GXTypeSetCopyTagSet(db(), tagged, kExtension), ElementsAre("TIF", "tiff"));
  // Both spellings remain, and "ABCD" comes first although "abcd" was listed before it.
  EXPECT_THAT(_GXTypeSetCopyTagSet(db(), tagged, kGXTagClassOSType), ElementsAre("ABCD", "abcd"));
}

TEST_F(Types, AModelCodeFindsItsDeviceOrItsFamily) {
  // Without a code a particular device is assumed. "Wrist7,2" gets only its family's type, and a
  // code of no known family gets the general device type.
  EXPECT_EQ(_QDCreateDeviceTypeIdentifierWithModelCode(std::nullopt), "com.zorvel.watch-1");
  EXPECT_EQ(_QDCreateDeviceTypeIdentifierWithModelCode("Wrist7,2"), "com.zorvel.watch");
  EXPECT_EQ(_QDCreateDeviceTypeIdentifierWithModelCode("Toaster"), "com.zorvel.device");
}

}  // namespace
}  // namespace quodra::test
