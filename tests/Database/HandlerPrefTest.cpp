#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <tests/Database/SampleDatabase.h>

namespace quodra::test {
namespace {

using enum QDBindingMapID;

class HandlerPrefs : public testing::Test, protected SampleDatabase {
 protected:
  HandlerPrefUnit unit() { return QDHandlerPref::GetHandlerPref(db, tag); }
  std::string handler(Roles roles) {
    return _QDHandlerPrefCopyRoleHandler(db, unit(), roles).value_or(NamedRoleHandler{}).identifier;
  }

  const HandlerTag tag{string("txt"), Extension};
};

TEST_F(HandlerPrefs, SingleRolesOverrideTheHandlerOfAllRoles) {
  prefer(Extension, "txt", "all");
  prefer(Extension, "txt", "view", Role::Viewer);
  prefer(Extension, "txt", "edit", Role::Editor);
  EXPECT_EQ(handler(Role::Viewer), "view");
  EXPECT_EQ(handler(Role::Viewer | Role::Editor), "edit");
  EXPECT_EQ(handler(Role::Shell), "all");
  EXPECT_EQ(handler(kAllRoles), "all");

  prefer(Extension, "txt", "all", Role::Viewer);
  EXPECT_FALSE(QDHandlerPref::Get(db, unit())->handlers[1]);
  EXPECT_EQ(printed([&](FILE* out) { QDHandlerPref::Display(out, context, unit(), *QDHandlerPref::Get(db, unit())); }),
            format("handler\tid:            %u\n", unit().value) +
                "\textension:     txt\n"
                "\toptions:       \n"
                "\teditor:        edit (0x74696465)\n"
                "\tall roles:     all (0x6c6c61)\n");

  QDHandlerPref::RemoveRoleHandlerForTag(db, tag, Role::Shell);
  EXPECT_EQ(handler(Role::Editor), "edit");
  QDHandlerPref::RemoveRoleHandlerForTag(db, tag, Role::Editor);
  EXPECT_FALSE(unit());
}

TEST_F(HandlerPrefs, HandlerThatOnlyThePreferenceHoldsSurvivesBeingSetAgain) {
  const StringRef identifier = string("com.example.editor");
  ASSERT_OK(QDHandlerPref::SetRoleHandlerForTag(db, tag, Role::Editor, {identifier, 1}));
  releaseString(db, identifier);
  for (const Roles roles : {Roles(Role::Editor), kAllRoles}) {
    QDHandlerPref::SetRoleHandler(db, unit(), roles, {identifier, 2});
    EXPECT_EQ(handler(Role::Editor), "com.example.editor");
  }
  QDHandlerPref::RemoveHandlersForTag(db, tag);
  EXPECT_FALSE(isStored("com.example.editor"));
}

TEST_F(HandlerPrefs, DynamicTypeGoesByItsTag) {
  const auto dynamic = [](std::string_view tagClass) {
    return _GXTypeCreateDynamicIdentifierForTag(tagClass, "tagged", TagCase::Insensitive, {});
  };
  EXPECT_FALSE(QDHandlerPref::GetTagForContentType(db, dynamic(kGXTagClassFilenameExtension)));
  EXPECT_EQ(QDHandlerPref::CreateTagForContentType(db, dynamic(kGXTagClassFilenameExtension))->map, Extension);
  EXPECT_EQ(QDHandlerPref::GetTagForContentType(db, dynamic(kGXTagClassMIMEType))->map, MIMEType);
  EXPECT_FALSE(QDHandlerPref::CreateTagForContentType(db, dynamic(kGXTagClassOSType)));
  EXPECT_FALSE(QDHandlerPref::CreateTagForContentType(db, "not valid"));
  EXPECT_EQ(text(QDHandlerPref::CreateTagForContentType(db, "A.Declared")->string), "a.declared");
}

TEST_F(HandlerPrefs, LoadReplacesAllAndSaveWritesThemBack) {
  const Dictionary byType{
      {"QDHandlerContentType", "a.type"},
      {"QDHandlerRoleViewer", "com.example.viewer"},
      {"QDHandlerRoleAll", "com.example.all"},
      {"QDHandlerPreferredVersions", Dictionary{{"QDHandlerRoleViewer", "2.1"}, {"QDHandlerRoleAll", "-"}}}};
  const Dictionary byTag{{"QDHandlerContentTag", "text/x"},
                         {"QDHandlerContentTagClass", kGXTagClassMIMEType},
                         {"QDHandlerIgnoreCreator", true}};
  prefer(Extension, "txt", "old");
  QDHandlerPref::Load(db, Array{
                              byType,
                              "junk",
                              byTag,
                              Dictionary{{"QDHandlerURLScheme", "MAIL"},
                                         {"QDHandlerRoleAll", "Com.Example.Mail"},
                                         {"QDHandlerRoleViewer", "ignored"}},
                              Dictionary{{"QDHandlerContentTag", "x"},
                                         {"QDHandlerContentTagClass", "no.table"},
                                         {"QDHandlerRoleAll", "ignored"}},
                              Dictionary{{"QDHandlerContentType", "says.nothing"}},
                          });
  QDHandlerPref::Save(db);

  const Dictionary byScheme{{"QDHandlerURLScheme", "mail"},
                            {"QDHandlerRoleAll", "com.example.mail"},
                            {"QDHandlerPreferredVersions", Dictionary{{"QDHandlerRoleAll", "-"}}}};
  EXPECT_EQ(QDHandlerPref::CopyHandlers(), Value(Array{byType, byTag, byScheme}));
  QDHandlerPref::Load(db, {});
  EXPECT_FALSE(isStored("a.type") || isStored("com.example.viewer"));
}

}  // namespace
}  // namespace quodra::test
