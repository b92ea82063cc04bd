/*
 * Checks which application handles a content type or a URL scheme, first by what the installed
 * bundles claim and then by a stored preference. The fixture installs competing claims that differ
 * in role and rank, and the tests write preferences straight into the database before asking
 * again. Answers are identifiers in lower case, or std::nullopt when nobody handles the type or
 * scheme.
 */
#include <quodra/Database/Strings.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/Functions/RoleHandlers.h>
#include <tests/Support/LocalRegistry.h>

namespace quodra::test {
namespace {

using Identifiers = std::optional<std::vector<std::string>>;

class RoleHandlers : public LocalRegistry {
 protected:
  // Paint claims PNG as owner but names no role, while the application called Viewer claims it as
  // an editor. A question for one role therefore has a different answer from a question for the
  // other. Mail and Post compete for mailto in the same way, Post being the editor.
  RoleHandlers() {
    install(BundleBuilder::application("Paint").documentType("Picture", {"public.png"}, {{"QDHandlerRank", "Owner"}}));
    install(BundleBuilder::application("Viewer").documentType("Any image", {"public.png"},
                                                              {{"RBBundleTypeRole", "Editor"}}));
    install(
        BundleBuilder::application("Odd").documentType("Odd", {}, {{"RBBundleTypeExtensions", Array{"odd", "dir"}}}));
    install(BundleBuilder::application("Mail").urlScheme("mailto"), itemTypes::kSystem);
    install(BundleBuilder::application("Post").urlScheme("mailto", {{"RBBundleTypeRole", "Editor"}}),
            itemTypes::kSystem);
  }

  // The identifier is folded before it is stored, so "COM.example.Paint" comes back as
  // "com.example.paint". The tag is dereferenced unchecked, so it must hold a value.
  static void choose(const std::optional<HandlerTag>& tag, std::string_view handler, Roles roles = kAllRoles) {
    const StringRef identifier = _QDDatabaseCreateStringForRBString(db(), handler, Fold::Yes);
    must(QDHandlerPref::SetRoleHandlerForTag(db(), *tag, roles, {identifier}));
  }
  static std::optional<HandlerTag> schemeTag(std::string_view scheme) {
    return HandlerTag{_QDDatabaseCreateStringForRBString(db(), scheme, Fold::Yes), QDBindingMapID::URLScheme};
  }
};

// Gives a list a fixed order for comparison; an absent list stays absent.
Identifiers sorted(Identifiers identifiers) {
  if (identifiers) std::sort(identifiers->begin(), identifiers->end());
  return identifiers;
}

TEST_F(RoleHandlers, ContentTypesGoByPreferenceThenClaims) {
  // Neither extension is looked up as a declared type: each gets a dynamic identifier, the second
  // one conforming to a directory.
  const std::string odd = _GXTypeCreateDynamicIdentifierForTag(kGXTagClassFilenameExtension, "odd");
  const std::string folder =
      _GXTypeCreateDynamicIdentifierForTag(kGXTagClassFilenameExtension, "dir", kGXTypeDirectory);
  const struct {
    std::string type;
    Roles roles;
    std::optional<std::string> handler;
  } cases[] = {
      {"public.png", Role::Viewer, "com.example.paint"},
      {"public.png", Role::Editor, "com.example.viewer"},
      {"public.png", {}, std::nullopt},
      {odd, QDGetOpenRoles(), "com.example.odd"},
      {folder, kAllRoles, std::nullopt},  // A folder that is not data has no handler of its own.
      {"public.plain-text", kAllRoles, std::nullopt},
      {"not a type", kAllRoles, std::nullopt},
      {"", kAllRoles, std::nullopt},
  };
  for (const auto& [type, roles, handler] : cases)
    EXPECT_EQ(QDCopyDefaultRoleHandlerForContentType(type, roles), handler) << type << " " << roles.bits();

  // Asking for all roles gathers both claims; asking for editors leaves out Paint, and asking for
  // no role gives no list at all.
  EXPECT_EQ(sorted(QDCopyAllRoleHandlersForContentType("public.png", kAllRoles)),
            Identifiers({"com.example.paint", "com.example.viewer"}));
  EXPECT_EQ(QDCopyAllRoleHandlersForContentType("public.png", Role::Editor), Identifiers({"com.example.viewer"}));
  EXPECT_EQ(QDCopyAllRoleHandlersForContentType("public.png", {}), std::nullopt);

  // A choice for all roles goes before the claims: Paint now answers for editors although it never
  // claimed that role. In the full list it still appears once.
  choose(QDHandlerPref::CreateTagForContentType(db(), "public.png"), "COM.example.Paint");
  EXPECT_EQ(QDCopyDefaultRoleHandlerForContentType("public.png", Role::Editor), "com.example.paint");
  EXPECT_EQ(sorted(QDCopyAllRoleHandlersForContentType("public.png", kAllRoles)),
            Identifiers({"com.example.paint", "com.example.viewer"}));
  EXPECT_EQ(QDGetHandlerOptionsForContentType("public.png"), Flags<HandlerPrefOption>());
  // GetTagForContentType can be dereferenced here because the choice above has already created the
  // tag. The option then holds for PNG alone, as the question about JPEG shows.
  must(QDHandlerPref::SetOptionsForTag(db(), *QDHandlerPref::GetTagForContentType(db(), "public.png"),
                                       HandlerPrefOption::IgnoreCreator));
  EXPECT_EQ(QDGetHandlerOptionsForContentType("public.png"), HandlerPrefOption::IgnoreCreator);
  EXPECT_EQ(QDGetHandlerOptionsForContentType("public.jpeg"), Flags<HandlerPrefOption>());
}

TEST_F(RoleHandlers, SchemesCountEveryClaimAndTheChoiceOnce) {
  // An editor outranks a viewer.
  EXPECT_EQ(QDCopyDefaultHandlerForURLScheme("MailTo"), "com.example.post");
  EXPECT_EQ(sorted(QDCopyAllHandlersForURLScheme("mailto")), Identifiers({"com.example.mail", "com.example.post"}));
  EXPECT_EQ(QDCopyDefaultHandlerForURLScheme("gopher"), std::nullopt);
  EXPECT_EQ(QDCopyAllHandlersForURLScheme("gopher"), std::nullopt);

  // The chosen handler already claims the scheme, so the list must keep two entries and not grow
  // to three.
  choose(schemeTag("mailto"), "Com.Example.MAIL");
  EXPECT_EQ(QDCopyDefaultHandlerForURLScheme("mailto"), "com.example.mail");
  EXPECT_EQ(QDCopyAllHandlersForURLScheme("mailto")->size(), 2u);
  // Only a choice for all roles counts for a scheme.
  choose(schemeTag("mailto"), "com.example.paint", Role::Viewer);
  EXPECT_EQ(QDCopyDefaultHandlerForURLScheme("mailto"), "com.example.mail");

  // The call reports success, but the default remains the one that was chosen above.
  EXPECT_OK(QDSetDefaultHandlerForURLScheme("mailto", "com.example.post"));
  EXPECT_EQ(QDCopyDefaultHandlerForURLScheme("mailto"), "com.example.mail");
}

}  // namespace
}  // namespace quodra::test
