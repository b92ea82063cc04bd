#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Records/Container.h>
#include <tests/Database/SampleDatabase.h>

namespace quodra::test {
namespace {

using enum QDBindingMapID;
using enum BindingOption;

constexpr HandlerRank kOwner = HandlerRank::Owner;
constexpr HandlerRank kAlternate = HandlerRank::Alternate;
constexpr OSType kCreator = fourCharacterCode("Mine");
constexpr ContainerUnit kOnNetwork{1};  // Stands for a volume that the test adds.

// What a claim or preference is on. The item is always "x.txt" of type "text/plain", unless a case says otherwise.
struct Tag {
  QDBindingMapID map;
  std::string_view text;
};
constexpr Tag kType{TypeIdentifier, "public.plain-text"};
constexpr Tag kParent{TypeIdentifier, "public.text"};
constexpr Tag kRoot{TypeIdentifier, "public.data"};
constexpr Tag kExtension{Extension, "txt"};
constexpr Tag kMIME{MIMEType, "text/plain"};
constexpr Tag kOther{Extension, "other"};

// A bundle with one claim. A name "id/2" is version 2 of "id".
struct App {
  std::string_view name;
  Tag on = kType;
  ClaimFacts claim{};
  BundleFacts bundle{};
};

struct Preference {
  std::string_view bundle;
  Tag on = kType;
  Roles roles = kAllRoles;
  QDVersionNumber version = kQDVersionNumberNull;
  bool ignoresCreator = false;
};

struct Case {
  std::string_view what;
  std::vector<App> apps;
  std::string_view expected;  // In brackets when bound without a claim; empty for no handler.
  std::optional<Preference> preference{};
  Roles roles = kAllRoles;
  BindingOptions options{};
  OSType creator = 0;
  std::string_view extension = "TXT";
  std::string_view mimeType = "text/plain";
};

const Case kCases[] = {
    {"nobody claims it", {{"a", kOther}}, ""},
    {"higher rank", {{"a"}, {"b", kType, {.rank = kOwner}}, {"c", kType, {.rank = kAlternate}}}, "b"},
    {"first of equals", {{"a"}, {"b"}}, "a"},
    {"rank None never binds", {{"a", kType, {.rank = HandlerRank::None}}}, ""},
    {"editor before an owning viewer", {{"a", kType, {Role::Viewer, kOwner}}, {"b"}}, "b"},
    {"viewer before an importer", {{"a", kType, {Role::Importer, kOwner}}, {"b", kExtension, {Role::Viewer}}}, "b"},
    {"the maker's default viewer", {{"a"}, {"b", kType, {Role::Viewer, kOwner, ClaimFlag::ZorvelDefault}}}, "b"},
    {.what = "only requested roles",
     .apps = {{"a"}, {"b", kType, {Role::Viewer}}},
     .expected = "b",
     .roles = Role::Viewer},
    {"launch-disabled loses", {{"a", kType, {.rank = kOwner}, {BundleFlag::LaunchDisabled}}, {"b"}}, "b"},
    {"launch-disabled beats nobody", {{"a", kType, {}, {BundleFlag::LaunchDisabled}}}, "a"},
    {"classic loses", {{"a", kType, {.rank = kOwner}, {.itemFlags = ItemFlag::ClassicApp}}, {"b"}}, "b"},
    {"classic ends the list",
     {{"a", kType, {.rank = kOwner}, {BundleFlag::LaunchDisabled}},
      {"b", kType, {}, {.itemFlags = ItemFlag::ClassicApp}},
      {"c"}},
     "a"},
    {"the network loses", {{"a", kType, {.rank = kOwner}, {.container = kOnNetwork}}, {"b"}}, "b"},
    {"unusable bundles",
     {{"a", kType, {}, {BundleFlag::VersionTooLow}}, {"b", kType, {}, {BundleFlag::InBackupSnapshot}}},
     ""},
    {"another class", {{"a", kType, {}, {.bundleClass = QDBundleClass::Framework}}}, ""},
    {"a delegate, for all roles", {{"a", kType, {.delegate = "d"}}}, ""},
    {.what = "a delegate, for one role",
     .apps = {{"a", kType, {.delegate = "d"}, {.bundleClass = QDBundleClass::Framework}}},
     .expected = "a",
     .roles = Role::Editor},

    {"a perfect type claim ends it", {{"a", kExtension, {.rank = kOwner}}, {"b", kType, {.rank = kOwner}}}, "b"},
    {"a better tag claim wins", {{"a"}, {"b", kMIME, {.rank = kOwner}}}, "b"},
    {"the nearest parent", {{"a", kRoot, {.rank = kOwner}}, {"b", kParent, {.rank = kAlternate}}}, "b"},
    {"tags before parents", {{"a", kParent, {.rank = kOwner}}, {"b", kExtension, {.rank = kAlternate}}}, "b"},
    {.what = "no parents on request", .apps = {{"a", kParent}}, .expected = "", .options = NoParentTypes},
    {.what = "no parents for an unknown tag",
     .apps = {{"a", {TypeIdentifier, "public.item"}}},
     .expected = "",
     .extension = "unknown",
     .mimeType = ""},
    {.what = "an undeclared tag", .apps = {{"a", kOther}}, .expected = "a", .extension = "other", .mimeType = ""},
    {.what = "an empty tag claims nothing",
     .apps = {{"a", {Extension, ""}}},
     .expected = "",
     .extension = "unknown",
     .mimeType = ""},
    {.what = "extension only",
     .apps = {{"a", kMIME, {.rank = kOwner}}, {"b", kExtension}},
     .expected = "b",
     .options = OnlyExtension},
    {.what = "MIME type only",
     .apps = {{"a", kMIME}, {"b", kExtension, {.rank = kOwner}}},
     .expected = "a",
     .options = OnlyMIMEType},
    {.what = "links only by their type",
     .apps = {{"a", {Extension, "link"}}, {"b", kMIME}},
     .expected = "",
     .extension = "link"},
    {.what = "an icon is demanded",
     .apps = {{"a"}, {"b", kType, {.icon = "i"}}},
     .expected = "",
     .options = RequireIcon},
    {.what = "an icon is there", .apps = {{"b", kType, {.icon = "i"}}}, .expected = "b", .options = RequireIcon},

    {"the user's choice",
     {{"a", kType, {.rank = kOwner}}, {"b", kType, {Role::Viewer, kAlternate}}},
     "b",
     Preference{"b"}},
    {"the choice, by its tag claim", {{"a", kType, {.rank = kOwner}}, {"b", kMIME}}, "b", Preference{"b"}},
    {"the choice, without a claim", {{"a", kType, {.rank = kOwner}}, {"b", kOther}}, "[b]", Preference{"b"}},
    {"a choice met late", {{"a"}, {"b", kExtension}}, "b", Preference{"b", kExtension}},
    {"a choice met too late", {{"a", kType, {.rank = kOwner}}, {"b", kExtension}}, "a", Preference{"b", kExtension}},
    {"a choice that is not installed", {{"a"}}, "a", Preference{"b"}},
    {"a choice that is ignored", {{"a"}, {"b"}}, "a", Preference{"b"}, kAllRoles, IgnoreHandlerPrefs},
    {"a choice for another role", {{"a"}, {"b"}}, "a", Preference{"b", kType, Role::Viewer}, Role::Editor},
    {"the choice needs no such role", {{"a"}, {"b", kType, {Role::Viewer}}}, "b", Preference{"b"}, Role::Editor},
    {"but has to claim importing", {{"a", kType, {Role::Importer}}, {"b"}}, "a", Preference{"b"}, Role::Importer},
    {"the newest copy", {{"a/1"}, {"a/2"}}, "a/2", Preference{"a"}},
    {"the chosen version", {{"a/1"}, {"b"}, {"a/2"}}, "a/1", Preference{"a", kType, kAllRoles, 1}},
    {"the chosen version, without a claim",
     {{"a/1", kOther}, {"a/2", kOther}},
     "[a/1]",
     Preference{"a", kType, kAllRoles, 1}},

    {"the creator",
     {{"a", kType, {.rank = kOwner}}, {"b", kType, {}, {.creator = kCreator}}},
     "b",
     {},
     kAllRoles,
     RequireCreator,
     kCreator},
    {"the creator before the choice",
     {{"a"}, {"b", kType, {}, {.creator = kCreator}}},
     "b",
     Preference{"a"},
     kAllRoles,
     RequireCreator,
     kCreator},
    {"a choice that ignores creators",
     {{"a"}, {"b", kType, {}, {.creator = kCreator}}},
     "",
     Preference{.bundle = "a", .ignoresCreator = true},
     kAllRoles,
     RequireCreator,
     kCreator},
    {"a creator keeps a choice without a claim out",
     {{"a", kType, {.rank = kOwner}}, {"b", kOther}},
     "a",
     Preference{"b"},
     kAllRoles,
     {},
     kCreator},
    {"the unknown creator, exactly", {{"a"}}, "", {}, kAllRoles, RequireCreator, kUnknownOSType},
};

class Registry : public SampleDatabase {
 public:
  explicit Registry(const std::vector<App>& apps = {}) {
    declare("public.item");
    declare("public.data", {"public.item"});
    declare("public.text", {"public.data"});
    declare("public.plain-text", {"public.text"}, "txt", {}, "text/plain");
    declare("com.zorvel.resolvable");
    declare("a.link", {"public.data", "com.zorvel.resolvable"}, "link");
    for (App app : apps) {
      const size_t slash = app.name.find('/');
      if (slash != std::string_view::npos) app.bundle.version = app.name.back() - '0';
      if (app.bundle.container) app.bundle.container = must(_QDContainerAdd(db, {}));
      const BundleUnit unit = addBundle(app.name.substr(0, slash), app.bundle);
      addClaim(unit, app.on.map, app.on.text, app.claim);
      names[unit] = app.name;
    }
  }

  std::string nameOf(const Result<QDBinding>& binding) {
    if (binding.is(Status::NoRecord)) return "";
    const std::string& name = names[must(binding).bundle];
    return binding->claim ? name : "[" + name + "]";
  }

  std::map<BundleUnit, std::string> names;
};

TEST(Evaluator, ChoosesByClaimsRanksRolesAndPreferences) {
  for (const Case& sample : kCases) {
    Registry registry(sample.apps);
    if (const auto& choice = sample.preference) {
      registry.prefer(choice->on.map, choice->on.text, choice->bundle, choice->roles, choice->version);
      if (choice->ignoresCreator) {
        must(QDHandlerPref::SetOptionsForTag(registry.db, {registry.string(choice->on.text), choice->on.map},
                                             HandlerPrefOption::IgnoreCreator));
      }
    }
    const TypeInfo item{.creator = sample.creator, .extension = sample.extension, .mimeType = sample.mimeType};
    const auto binding =
        _QDGetBindingForTypeInfo(registry.context, item, sample.roles, QDBundleClass::Application, sample.options);
    EXPECT_EQ(registry.nameOf(binding), sample.expected) << sample.what;
  }
}

TEST(Evaluator, GivenBundleAnswersWithAnyClaimOfItsOwnOrWithNone) {
  Registry registry({{"a", kType, {.rank = kOwner}}, {"b", kRoot, {.rank = HandlerRank::None}}, {"c", kOther}});
  registry.prefer(kType.map, kType.text, "a");
  const QDTypePortfolio item{0, _GXGetActiveTypeForRBStringIdentifier(registry.db, kType.text).unit, true, {}, {}, {}};
  std::string answers;
  for (const auto& [unit, name] : registry.names)
    answers += registry.nameOf(_QDGetBinding(registry.context, item, {.bundle = unit}));
  EXPECT_EQ(answers, "ab[c]");
}

TEST(Evaluator, SchemesAndContentTypes) {
  Registry registry({{"a", {URLScheme, "mail"}}, {"b", kExtension}, {"c", kParent}});
  const auto ask = [&](auto entryPoint, std::string_view text) {
    return registry.nameOf(entryPoint(registry.context, text, kAllRoles, QDBundleClass::None));
  };
  EXPECT_EQ(ask(_QDGetBindingForURLScheme, "MAIL"), "a");
  EXPECT_EQ(ask(_QDGetBindingForURLScheme, "unknown"), "");
  registry.prefer(URLScheme, "mail", "b");
  EXPECT_EQ(ask(_QDGetBindingForURLScheme, "mail"), "[b]");

  EXPECT_EQ(ask(_QDGetBindingForContentType, "Public.Text"), "c");
  EXPECT_EQ(ask(_QDGetBindingForContentType, kType.text), "");
  EXPECT_EQ(ask(_QDGetBindingForPreferredTagsOfContentType, kType.text), "b");
  const std::string dynamic =
      _GXTypeCreateDynamicIdentifierForTag(kGXTagClassFilenameExtension, "txt", TagCase::Insensitive, kGXTypeData);
  EXPECT_EQ(ask(_QDGetBindingForPreferredTagsOfContentType, dynamic), "b");
}

TEST(Evaluator, BestTypeNarrowsTheContentTypeByTheTags) {
  Registry registry;
  registry.declare("public.directory", {"public.item"});
  registry.declare("public.folder", {"public.directory"});
  registry.declare("com.zorvel.package", {"public.directory"});
  registry.declare("a.package", {"com.zorvel.package"}, "pack");
  registry.declare("public.unix-executable", {"public.data"});
  registry.declare("public.symlink", {"public.item"});

  const struct {
    std::string_view given, extension, typeCode, mimeType, contentType, type, dynamicTag;
  } cases[] = {
      {kGXTypeData, "txt", "", "", kGXTypeData, "public.plain-text", ""},
      {kGXTypeData, "unknown", "", "text/plain", kGXTypeData, "public.plain-text", ""},
      {kGXTypeData, "pack", "CODE", "", kGXTypeData, kGXTypeData, "pack"},
      {kGXTypeData, "", "CODE", "a/b", kGXTypeData, kGXTypeData, "CODE"},
      {kGXTypeData, "", "????", "a/b", kGXTypeData, kGXTypeData, "a/b"},
      {kGXTypeDirectory, "pack", "", "", kGXTypePackage, "a.package", ""},
      {kGXTypeDirectory, "txt", "", "", kGXTypeFolder, kGXTypeFolder, ""},
      {kGXTypeUnixExecutable, "", "", "", kGXTypeUnixExecutable, kGXTypeUnixExecutable, ""},
      {kGXTypeUnixExecutable, "txt", "", "", kGXTypeData, "public.plain-text", ""},
      {kGXTypeUnixExecutable, "unknown", "", "", kGXTypeData, kGXTypeData, "unknown"},
      {kGXTypeUnixExecutable, "pack", "", "", kGXTypeUnixExecutable, kGXTypeUnixExecutable, "pack"},
      {kGXTypeSymLink, "txt", "", "", kGXTypeSymLink, kGXTypeSymLink, ""},
  };
  for (const auto& sample : cases) {
    SCOPED_TRACE(format("%s .%s", sample.given, sample.extension));
    QDTypeData data;
    data.contentType = sample.given;
    data.extension = sample.extension;
    data.typeCode = sample.typeCode;
    data.mimeType = sample.mimeType;
    _QDTypeDataGetBestType(registry.context, {}, data);
    EXPECT_EQ(data.contentType, sample.contentType);
    EXPECT_EQ(registry.text(_GXTypeGet(registry.db, data.type)->identifier), sample.type);
    EXPECT_EQ(data.dynamicTagValue(), sample.dynamicTag);
  }
}

}  // namespace
}  // namespace quodra::test
