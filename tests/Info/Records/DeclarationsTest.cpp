/*
 * Each test registers bundles that declare document types, URL types, private schemes or type
 * declarations, and checks what is left of them in the database. Whether a claim is kept depends
 * on the application type in the item, on the bundle class and on the entry itself; a dropped
 * claim does not make the registration fail. The claims are rendered as short strings by
 * claimsOf(), so that a table row can state flags, rank, roles and tags at once.
 */
#include <quodra/Database/Bindings/BindingList.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Text/Strings.h>
#include <quodra/Platform/Values/Path.h>
#include <tests/Info/Records/RecordFixture.h>
#include <tests/Support/LogCapture.h>

namespace quodra::test {
namespace {

class Declarations : public RecordFixture {
 protected:
  struct Case {
    Value entry;
    // Empty when the entry must leave no claim at all.
    std::vector<std::string> claims;
    QDBundleClass bundleClass = QDBundleClass::Application;
  };

  // Each as "flags rank roles: tags", the tags being those under which it can really be found.
  static std::vector<std::string> claimsOf(BundleUnit bundle) {
    std::vector<std::string> claims;
    for (const ClaimUnit unit : arrayValues<ClaimUnit>(db(), record(bundle).claims)) {
      const QDClaimData claim = *_QDClaimGet(db(), unit);
      std::vector<std::string> tags;
      using enum QDBindingMapID;
      // The order of the maps is the order of the tags in the string: type identifiers,
      // extensions, MIME types, then schemes.
      for (const QDBindingMapID map : {TypeIdentifier, Extension, MIMEType, URLScheme}) {
        for (const StringRef tag : bindingListValues(db(), claim.bindings, map)) {
          // A tag listed by the claim counts only if looking the tag up leads back to the claim.
          if (std::ranges::count(boundValues(db(), map, tag), BindableID(unit))) tags.push_back(text(tag));
        }
      }
      // Flags and roles are in hexadecimal, the rank is decimal: "20 2 10" has the role bits 0x10,
      // not ten.
      claims.push_back(format("%x %d %x: %@", claim.flags.bits(), int(claim.rank), claim.roleBits, join(tags, " ")));
    }
    return claims;
  }

  static void check(std::string_view key, const Dictionary& item, std::initializer_list<Case> cases) {
    for (const Case& row : cases) {
      EXPECT_EQ(claimsOf(must(build({{key, Array{row.entry}}}, item, row.bundleClass))), row.claims) << row.entry;
    }
  }

  // The extension is cut from the identifier, so "x.one" is declared for files ending in "one".
  static Dictionary type(std::string_view identifier) {
    return {{"GXTypeIdentifier", identifier},
            {"GXTypeTagSpecification", Dictionary{{"public.filename-extension", pathExtension(identifier)}}}};
  }
};

TEST_F(Declarations, DocumentTypes) {
  // These declarations must be in place first: a case below claims the extension "one" and expects
  // x.one among its tags.
  must(build({{"GXExportedTypeDeclarations", Array{type("x.one"), type("x.two")}}}, kSystemItem));
  // A claim with this many extensions is dropped whole, not shortened.
  Array tooMany;
  for (int i = 0; i < 1100; ++i) tooMany.push_back(format("extension%d", i));
  constexpr auto kTypes = "QDItemContentTypes", kExtensions = "RBBundleTypeExtensions", kRole = "RBBundleTypeRole";

  // Content types push extensions aside: the first case yields x.one and no txt. In the second,
  // public.data is split off into a claim of its own that keeps rank 2, while x.one gets rank 3
  // from "Owner". An unknown rank gives 0, a missing one 2. The extension "App" and the type
  // com.zorvel.application are removed, the latter leaving a claim without tags. A plug-in's
  // Viewer claim is dropped, its JXImporter claim kept.
  check("RBBundleDocumentTypes", {},
        {
            {Dictionary{{kTypes, Array{"X.One", 4}}, {kExtensions, Array{"txt"}}}, {"20 2 2: x.one"}},
            {Dictionary{{kTypes, Array{"x.one", "public.data"}}, {"QDHandlerRank", "Owner"}},
             {"30 2 2: public.data", "20 3 2: x.one"}},
            {Dictionary{{kExtensions, Array{"TXT", "*"}}, {"RBBundleTypeMIMETypes", Array{1, "Text/Plain"}}},
             {"30 2 2: txt * text/plain"}},
            {Dictionary{{kExtensions, Array{"odd", "one", "two"}}, {"QDIsZorvelDefaultForType", true}},
             {"21 2 2: x.one odd one two"}},
            {Dictionary{{kExtensions, Array{"App", "sh"}}, {kRole, "shell"}}, {"20 2 8: sh"}},
            {Dictionary{{kTypes, Array{"com.zorvel.application"}}, {kRole, "Shell"}}, {"20 2 8: "}},
            {Dictionary{{"QDTypeIsPackage", true}, {"HYDocumentClass", "C"}, {"QDHandlerRank", "odd"}}, {"208 0 2: "}},
            {Dictionary{{kRole, "Viewer"}}, {}, QDBundleClass::VPNPlugin},
            {Dictionary{{kRole, "JXImporter"}}, {"20 2 10: "}, QDBundleClass::VPNPlugin},
            {Dictionary{{kExtensions, tooMany}}, {}},
            {"no dictionary", {}},
        });

  const Dictionary anything{{"RBBundleDocumentTypes", Array{Dictionary{{kExtensions, Array{"*"}}}}}};
  EXPECT_TRUE(record(must(build(anything)))._bundleFlags.has(BundleFlag::Wildcard));
  // The same wildcard claim is gone here because a system application claims no document types.
  EXPECT_THAT(claimsOf(must(build(anything, kSystemItem))), testing::IsEmpty());
}

TEST_F(Declarations, URLTypes) {
  // Taken by value, so adding the schemes leaves the caller's dictionary alone. The 2 is no scheme
  // and drops out, which leaves "mail".
  const auto claim = [](Dictionary more) {
    more.set("RBBundleURLSchemes", Array{"Mail", 2});
    return more;
  };
  const auto delegated = [&](std::string_view delegate) {
    return claim({{"_QDBundleLibraryDelegate", "Item"}, {"RBBundleIdentifier", delegate}, {"RBBundleURLIsPrivate", 1}});
  };
  // A plain claim has the flags 42. The three extra keys of the second case add 105, giving 147,
  // and a private URL type adds 80, giving c2. The delegate is matched regardless of case, and one
  // that does not fit drops the claim. A CoreTypes bundle keeps a claim only when it has the role
  // "None".
  check("RBBundleURLTypes", kSystemItem,
        {
            {claim({}), {"42 2 2: mail"}},
            {claim({{"QDIsZorvelDefaultForScheme", true}, {"RBBundleURLAlwaysAvailable", true}, {"_QDIconPath", "i"}}),
             {"147 2 2: mail"}},
            {delegated("COM.zorvel.item"), {"c2 2 2: mail"}},
            {delegated("com.example.item"), {}},
            {claim({}), {}, QDBundleClass::CoreTypes},
            {claim({{"RBBundleTypeRole", "None"}}), {"42 2 1: mail"}, QDBundleClass::CoreTypes},
            {7, {}},
        });
  check("RBBundleURLTypes", {}, {{claim({}), {}}});
  check("PrivateURLSchemes", kSystemItem, {{"Secret", {"c2 2 2: secret"}}});
}

TEST_F(Declarations, OnlyTheSystemDeclaresTypesAndABadOneIsSkipped) {
  const Dictionary info{{"GXExportedTypeDeclarations", Array{type("not valid"), 3, type("x.mine")}},
                        {"GXImportedTypeDeclarations", Array{type("x.theirs")}}};
  must(build(info));
  // Has to be asked before the next build, which registers the same declaration for the system and
  // makes x.mine active.
  EXPECT_FALSE(_GXGetActiveTypeForRBStringIdentifier(db(), "x.mine"));

  // Two are left, x.mine and x.theirs; the malformed identifier and the 3 are skipped without harm
  // to the entries after them.
  EXPECT_EQ(arrayValues<TypeUnit>(db(), record(must(build(info, kSystemItem))).types).size(), 2u);
  const Flags<TypeFlag> imported = TypeFlag::Active | TypeFlag::ZorvelInternal | TypeFlag::Trusted;
  EXPECT_EQ(_GXGetActiveTypeForRBStringIdentifier(db(), "x.theirs")->flags, imported);
  EXPECT_EQ(_GXGetActiveTypeForRBStringIdentifier(db(), "x.mine")->flags, imported | TypeFlag::Exported);
}

// A claim that the bundle may not make is dropped with a line that names it and says why; one it may make, none.
TEST_F(Declarations, EachDroppedClaimIsLoggedWithItsReason) {
  const Dictionary document{{"RBBundleTypeName", "Note"}, {"QDItemContentTypes", Array{"x.note"}}};
  Dictionary viewer = document;
  viewer.set("RBBundleTypeRole", "Viewer");
  const Dictionary scheme{{"RBBundleURLSchemes", Array{"notes"}}};
  const Dictionary declared = type("x.note");
  struct Row {
    Dictionary info;
    Dictionary item;
    QDBundleClass bundleClass;
    std::string line;  // Empty when nothing is dropped.
  };
  const Row rows[] = {
      {{{"RBBundleDocumentTypes", Array{document}}}, {}, QDBundleClass::Application, ""},
      {{{"RBBundleDocumentTypes", Array{document}}},
       kSystemItem,
       QDBundleClass::Application,
       "Not registering document type Note of com.example.App: a system application claims no document types"},
      {{{"RBBundleURLTypes", Array{scheme}}}, kSystemItem, QDBundleClass::Application, ""},
      {{{"RBBundleURLTypes", Array{scheme}}},
       {},
       QDBundleClass::Application,
       "Not registering URL schemes (\"notes\") of com.example.App: only a system application claims URL schemes"},
      {{{"GXExportedTypeDeclarations", Array{declared}}},
       {},
       QDBundleClass::Application,
       "Not registering type declaration x.note of com.example.App: only a system application declares types"},
      {{{"PrivateURLSchemes", Array{"secret"}}},
       {{"ApplicationType", "User"}},
       QDBundleClass::Application,
       "Not registering URL schemes (\"secret\") of com.example.App"},
      {{{"RBBundleDocumentTypes", Array{viewer}}},
       {},
       QDBundleClass::VPNPlugin,
       "Not registering document type Note of com.example.App: a bundle that is not an application"},
      {{{"RBBundleURLTypes", Array{scheme}}},
       kSystemItem,
       QDBundleClass::CoreTypes,
       "Not registering URL schemes (\"notes\") of com.example.App: a bundle that is not an application"},
  };
  for (const Row& row : rows) {
    // Made anew for each row and before the build, so a line logged for an earlier row cannot
    // satisfy a later one.
    const LogCapture log;
    must(build(row.info, row.item, row.bundleClass));
    if (row.line.empty()) {
      // Looks for the common beginning of the messages, so a drop for whatever reason fails the
      // row.
      EXPECT_FALSE(log.contains("Not registering")) << log.text();
    } else {
      EXPECT_TRUE(log.contains(row.line)) << log.text();
    }
  }
}

}  // namespace
}  // namespace quodra::test
