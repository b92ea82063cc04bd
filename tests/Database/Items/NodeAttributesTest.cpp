/*
 * Checks the attributes reported for an item, above all its content type and the kind shown to the
 * user. The fixture installs an application whose claims lend kinds to some files, and attribute()
 * asks for one key at a time through a new context. Kinds come from a claim's name, from the
 * application's name if the claim has none, or from the type's own description. The last test asks
 * for several keys together and separates values that are missing from requests that fail.
 */
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/Items/KindStrings.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

class NodeAttributes : public LocalRegistry {
 protected:
  // Painter names its claim on pictures but not that on "blot" files, and takes any data.
  NodeAttributes() {
    const InstalledBundle painter =
        install(BundleBuilder::application("Painter")
                    .documentType("Picture", {"public.png"})
                    .documentType("Anything", {"public.data"})
                    .append("RBBundleDocumentTypes", Dictionary{{"RBBundleTypeExtensions", Array{"blot"}}})
                    .localizedString("en", "Picture", "Painter picture")
                    .localizedString("de", "Picture", "Bild"));
    application = painter.path;
    // As the provider of resource values would have answered.
    must(_QDBundleCopyOrCheckNode(db(), painter.unit)).setTemporaryResourceValue("The Painter", HYURLLocalizedNameKey);
  }

  static Value attribute(const std::string& path, std::string_view key) {
    QDContext context = openContext();
    return must(_QDFindBundleAndCopyNodeAttributes(context, nodeAt(path), kAllRoles, {&key, 1}))[key];
  }

  std::string application;
};

TEST_F(NodeAttributes, EveryItemHasATypeAndAKind) {
  // No declared type covers "blot", so its identifier is computed from the extension. "a.Blot" has
  // to give the same one as "blot".
  const auto dynamic = [](std::string_view extension) {
    return _GXTypeCreateDynamicIdentifierForTag(kGXTagClassFilenameExtension, extension, TagCase::Insensitive,
                                                kGXTypeData);
  };
  // The rows are evaluated in order, so "a.PNG" exists before the link to it is made. The link and
  // the folder both end in ".png" and neither is taken for a picture: what the item is comes
  // before its extension.
  const struct {
    std::string path;
    Value type;
    std::string_view kind;
  } cases[] = {
      {putFile("a.PNG"), kGXTypePNG, "Painter picture"},
      {putFile("a.pdf"), kGXTypePDF, "PDF document"},  // The wildcard claim lends no name.
      {putFile("a.Blot"), dynamic("blot"), "The Painter Document"},
      {putFile("tool", "", 0755), kGXTypeUnixExecutable, "Unix Executable File"},
      {putLink("link.png", "a.PNG"), kGXTypeSymLink, "Alias"},
      {putDirectory("folder.png"), kGXTypeFolder, "Folder"},
      {putDirectory("a.rtfd"), kGXTypeRTFD, "Rich text with attachments"},
      {application, kGXTypeApplicationBundle, "Application"},
      {"/", kGXTypeVolume, "Volume"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(attribute(c.path, kQDItemContentType), c.type) << c.path;
    EXPECT_EQ(attribute(c.path, kQDItemDisplayKind), c.kind) << c.path;
  }
}

TEST_F(NodeAttributes, KindsComeInEveryLanguage) {
  const auto kinds = [](const std::string& path) {
    return attribute(path, kQDItemDisplayKindLocalizationDictionary).entries();
  };
  const std::string_view fallback = _kQDDefaultLocalizedValueKey;
  // The default entry holds the claim's name as written, "Picture"; the languages hold its
  // translations.
  EXPECT_EQ(kinds(putFile("a.png")), (Dictionary{{"en", "Painter picture"}, {"de", "Bild"}, {fallback, "Picture"}}));
  // This claim has no name, so the kind is built from the application: the localized name set by
  // the fixture serves English, and the file name "Painter.app" serves the default entry.
  EXPECT_EQ(kinds(putFile("a.blot")), (Dictionary{{"en", "The Painter Document"}, {fallback, "Painter.app Document"}}));
  EXPECT_EQ(kinds(putDirectory("folder")), (Dictionary{{"en", "Folder"}, {fallback, "Folder"}}));
  EXPECT_EQ(kinds(putDirectory("a.rtfd"))[fallback], "Rich text with attachments");
}

TEST_F(NodeAttributes, ADescribedTypeHasAKindToo) {
  // No file is involved here: the kind follows from the description alone.
  const auto kind = [](const TypeInfo& info) { return _QDCopyKindStringForTypeInfoCommon(info, UseCreator::Yes); };
  constexpr OSType kApplication = fourCharacterCode("APPL");
  EXPECT_EQ(must(kind({.extension = "App"})), "Application");
  EXPECT_EQ(must(kind({.typeCode = kApplication})), "Application");
  // The extension outweighs the type code, which by itself gave "Application" in the line before.
  EXPECT_EQ(must(kind({.typeCode = kApplication, .extension = "png"})), "Painter picture");
  // No installed application has this creator, so the MIME type decides.
  EXPECT_EQ(must(kind({.creator = fourCharacterCode("zork"), .mimeType = "image/png"})), "Painter picture");
  EXPECT_EQ(must(kind({.extension = "blot"})), "The Painter Document");
  // An unknown type code describes nothing, which is an error and not an empty kind.
  EXPECT_FAILS(kind({.typeCode = kUnknownOSType}), Status::BadParameter);
}

TEST_F(NodeAttributes, AMissingValueIsLeftOutButAFailureFailsAll) {
  const QDContext context = openContext();
  const FSNode file = nodeAt(putFile("a.Png"));
  const std::string_view keys[] = {kQDItemExtension, kQDItemFileCreator, kQDItemIsInvisible,
                                   kQDItemRoleHandlerDisplayName};
  // The file has no creator, and Painter doesn't act as an editor, so both keys are left out and
  // the call still succeeds. With the default roles Painter's name appears.
  Dictionary expected{{kQDItemExtension, "Png"}, {kQDItemIsInvisible, false}};
  EXPECT_EQ(must(_QDCopyNodeAttributes(context, file, keys, {.roles = Role::Editor})), expected);
  expected.set(kQDItemRoleHandlerDisplayName, "The Painter");
  EXPECT_EQ(must(_QDCopyNodeAttributes(context, file, keys)), expected);

  // One unknown key fails the whole call, although the key before it could be answered.
  const std::string_view unknown[] = {kQDItemExtension, "QDItemColour"};
  EXPECT_FAILS(_QDCopyNodeAttributes(context, file, unknown), Status::BadParameter);
  // Asked for alone, the missing creator is an error, since there is no dictionary to leave it out
  // of.
  EXPECT_FAILS(_QDCopyNodeAttribute(context, file, kQDItemFileCreator), Status::AttributeNotFound);
  EXPECT_FAILS(_QDCopyNodeAttribute(context, nodeAt("missing.png"), kQDItemContentType), Status::FileNotFound);
}

}  // namespace
}  // namespace quodra::test
