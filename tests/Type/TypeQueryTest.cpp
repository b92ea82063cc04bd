#include <atomic>

#include <quodra/Database/Messages.h>
#include <quodra/Database/Types/TypeDescription.h>
#include <quodra/Platform/Messages/Interface.h>
#include <quodra/Platform/Messages/Listener.h>
#include <quodra/Query/Messages.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Type/GXType.h>
#include <quodra/Type/TypeQuery.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/RunningDevice.h>

namespace quodra::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::IsEmpty;

constexpr std::string_view kExtension = kGXTagClassFilenameExtension;

class TypeQueries : public LocalRegistry {
 protected:
  // A sketch has everything that a type can have; a doodle has nothing but its parent.
  static InstalledBundle installSketch() {
    return install(BundleBuilder::application("Sketch")
                       .exportedType("com.example.sketch", {"public.image", "public.xml"}, {"sketch", "svg"},
                                     {{kGXTypeDescriptionKey, "Drawing"},
                                      {kGXTypeVersionKey, 3},
                                      {kGXTypeIconFileKey, "Sketch.png"},
                                      {kGXTypeReferenceURLKey, "https://example.com/sketch"}})
                       .exportedType("com.example.doodle", {"com.example.sketch"}, {}, {{kGXTypeDescriptionKey, 0}})
                       .exportedType("com.example.stencil", {"public.image"}, {}, {{kGXTypeIconFileKey, "Stencil"}})
                       .importedType("public.svg-image", {"public.text"}, {"lost"})
                       .file("Sketch.png")
                       .file("Assets.car")
                       .localizedString("en", "Drawing", "Sketch drawing")
                       .localizedString("de", "Drawing", "Skizze"),
                   itemTypes::kSystem);
  }
};

TEST_F(TypeQueries, ADeclaredTypeTellsTheSameBeforeAndAfterCoding) {
  const InstalledBundle bundle = installSketch();
  const SharedType original = resolvedType("com.example.Sketch");
  const SharedType decodedUnasked = must(roundTrip(original));
  original->localizedDescription();
  original->_localizedDescriptionDictionary();

  for (const SharedType& type : {original, decodedUnasked, must(roundTrip(original))}) {
    EXPECT_EQ(type->declaration(), (Dictionary{
                                       {kGXTypeIdentifierKey, "com.example.sketch"},
                                       {kGXTypeVersionKey, 3},
                                       {kGXTypeDescriptionKey, "Drawing"},
                                       {kGXTypeTagSpecificationKey, Dictionary{{kExtension, Array{"sketch", "svg"}}}},
                                       {kGXTypeConformsToKey, Array{"public.image", "public.xml"}},
                                       {kGXTypeIconFilesKey, Array{"Sketch.png"}},
                                       {kGXTypeReferenceURLKey, "https://example.com/sketch"},
                                   }));
    EXPECT_TRUE(type->isEqual(*original) && type->_isActive() && type->conformsToTypeIdentifier("Public.Text"));
    EXPECT_EQ(type->localizedDescription(), "Sketch drawing");
    EXPECT_EQ(type->_localizedDescriptionWithPreferredLocalizations(Localizations{"de"}, CheckParents::No), "Skizze");
    EXPECT_EQ(type->_localizedDescriptionDictionary(),
              (Dictionary{{"en", "Sketch drawing"}, {"de", "Skizze"}, {_kQDDefaultLocalizedValueKey, "Drawing"}}));
    EXPECT_EQ(type->_iconURL().value().path(), bundle.path + "/Sketch.png");
  }
  EXPECT_FALSE(original->isEqual(*resolvedType("com.example.doodle")));
}

TEST_F(TypeQueries, DescriptionAndIconComeFromAnAncestorWhenAskedTo) {
  installSketch();
  const SharedType doodle = resolvedType("com.example.doodle");
  EXPECT_EQ(doodle->localizedDescription(), "Sketch drawing");
  EXPECT_EQ(doodle->_localizedDescriptionWithPreferredLocalizations(std::nullopt, CheckParents::No), std::nullopt);
  EXPECT_THAT(doodle->_iconURL().value().string(), EndsWith("/Sketch.png"));
  EXPECT_EQ(doodle->_iconURL(CheckParents::No), std::nullopt);
  EXPECT_THAT(resolvedType("com.example.stencil")->_iconURL().value().string(), EndsWith("/Assets.car#Stencil"));
}

TEST_F(TypeQueries, TheParentWalkIsDepthFirstAndSurvivesACycle) {
  install(BundleBuilder::application("Knot")
              .exportedType("com.example.a", {"com.example.b", "public.text"})
              .exportedType("com.example.b", {"com.example.a", "public.image"}),
          itemTypes::kSystem);
  std::vector<std::string> seen;
  resolvedType("com.example.a")->_enumerateParentTypes([&](const _GXType& type) { seen.push_back(type.identifier()); });
  EXPECT_THAT(seen, ElementsAre("com.example.b", kGXTypeImage, kGXTypeData, kGXTypeItem, kGXTypeContent, kGXTypeText));
}

TEST_F(TypeQueries, TagsGiveActiveDeclarationsBestFirstUpToTheLimit) {
  installSketch();
  const auto ask = [](int32_t limit, std::optional<std::string_view> ancestor = std::nullopt) {
    return _GXTypeQuery::typeQueryWithTag("svg", kExtension, ancestor, limit)->copyIdentifiers();
  };
  EXPECT_THAT(ask(5), ElementsAre(kGXTypeScalableVectorGraphics, "com.example.sketch"));
  EXPECT_THAT(ask(0), ElementsAre(kGXTypeScalableVectorGraphics));
  EXPECT_THAT(ask(1, "com.example.sketch"), ElementsAre("com.example.sketch"));
  EXPECT_THAT(ask(-1), IsEmpty());
  EXPECT_THAT(ask(-1, "com.example.undeclared"), ElementsAre(testing::StartsWith("dyn.a")));
  EXPECT_TRUE(GXTypeIsDynamic(GXTypeCreatePreferredIdentifierForTag(kExtension, "lost").value()));

  const SharedTypeQuery all = _GXTypeQuery::typeQueryWithIdentifier(kGXTypeScalableVectorGraphics);
  EXPECT_EQ(all->resolve().size(), 1u);
  all->_setResolveInactiveDeclarations(true);
  const std::vector<SharedType> declarations = all->resolve();
  ASSERT_EQ(declarations.size(), 2u);
  EXPECT_TRUE(declarations[0]->_isActive());
  EXPECT_THAT(declarations[1]->tagsWithClass(kExtension), ElementsAre("lost"));
}

TEST(TypeQuery, QueriesAreEqualByValueAlsoAfterCoding) {
  const SharedQuery distinct[] = {
      _GXTypeQuery::typeQueryWithIdentifier("a.b"),
      _GXTypeQuery::typeQueryWithIdentifier("a.c"),
      _GXTypeQuery::typeQueryWithDescendantsOfIdentifier("a.b"),
      _GXTypeQuery::typeQueryWithDescendantsOfIdentifier("a.c"),
      _GXTypeQuery::typeQueryWithTag("x", "a.b"),
      _GXTypeQuery::typeQueryWithTag("X", "a.b"),
      _GXTypeQuery::typeQueryWithTag("x", "a.b", "a.c"),
      _GXTypeQuery::typeQueryWithTag("x", "a.b", std::nullopt, 1),
      _GXTypeQuery::typeQueryForAllDeclaredIdentifiers(),
  };
  for (const SharedQuery& query : distinct) {
    const SharedQuery copy = must(roundTrip(query));
    EXPECT_EQ(copy->hash(), query->hash());
    for (const SharedQuery& other : distinct) EXPECT_EQ(copy->isEqual(*other), other == query) << *copy << *other;
  }
  const SharedQuery shouted = _GXTypeQuery::typeQueryWithIdentifier("A.B");
  EXPECT_TRUE(shouted->isEqual(*distinct[0]) && shouted->hash() == distinct[0]->hash());
  EXPECT_FAILS(roundTripAs<SharedType>(shouted), PlatformError::CoderCorrupt);
}

TEST_F(TypeQueries, AnApplicationAsksTheDaemonOnlyWhatItMust) {
  const Daemon platformd("platformd");
  installSketch();
  static std::atomic<int> queryMessages = 0;
  Listener listener = must(Listener::bind(_QDDReadService.serviceName()));
  listener.resume([](const std::shared_ptr<Connection>& connection) {
    Interface<Connection> interface;
    interface.on(messages::resolveQueries, [](Connection& peer, const std::vector<SharedQuery>& queries, bool) {
      ++queryMessages;
      return messages::resolveQueriesReply(
          _QDQueryContext::defaultContext().resolveQueries(queries, QueryCachingStrategy::Default, &peer));
    });
    interface.on(messages::getLocalizationDictionaryForType, [](Connection&, const std::string& type, TypeUnit unit,
                                                                const std::optional<Localizations>& languages) {
      return Result<std::optional<Dictionary>>(localizationDictionaryForType(type, unit, languages));
    });
    connection->setExportedObject(interface.boundTo(connection));
    return true;
  });

  ChildProcess application(sandboxed(), [] {
    const std::string dynamic = _GXTypeCreateDynamicIdentifierForTag(kExtension, "zork", TagCase::Insensitive, {});
    EXPECT_EQ(GXTypeCopyPreferredTagWithClass(dynamic, kExtension), "zork");
    EXPECT_THAT(GXTypeCopyChildIdentifiers(dynamic), IsEmpty());
    _GXTypePrecachePropertiesOfIdentifiers(std::vector<std::string>{"public.png", "not valid", "com.example.sketch"});
    EXPECT_TRUE(GXTypeConformsTo("PUBLIC.PNG", kGXTypeData));
    EXPECT_EQ(GXTypeCopyDescription("com.example.sketch"), "Sketch drawing");
    parent().signal();
    parent().wait();
    EXPECT_EQ(GXTypeCreatePreferredIdentifierForTag(kExtension, "SKETCH"), "com.example.sketch");
    EXPECT_EQ(GXTypeCreatePreferredIdentifierForTag(kExtension, "ZORK"), dynamic);
    EXPECT_EQ(_GXTypeGetStatus("com.example.undeclared"), GXTypeStatus::Undeclared);
  });
  ASSERT_TRUE(application.wait());
  EXPECT_EQ(queryMessages, 1);
}

// A dynamic identifier's answers depend on its spelling, so a cached answer for one spelling is not another's.
TEST(TypeQuery, TheCacheKeepsTheSpellingsOfADynamicIdentifierApart) {
  const RunningDevice device;
  runInChild(sandboxed(), [] {
    constexpr std::string_view kLower = "dyn.ah62d4rv4ge81u8p4";
    constexpr std::string_view kUpper = "DYN.AH62D4RV4GE81U8P4";
    const auto answers = [](std::string_view identifier) {
      return std::tuple(GXTypeConformsTo(identifier, kGXTypeData), GXTypeCopyAllTagsWithClass(identifier, kExtension),
                        _GXTypeCopyPedigree(identifier));
    };
    const auto upper = answers(kUpper);
    const auto lower = answers(kLower);
    EXPECT_TRUE(std::get<0>(lower));
    EXPECT_THAT(std::get<1>(lower), ElementsAre("xyz"));
    EXPECT_THAT(std::get<2>(lower), testing::Contains(kGXTypeData));
    EXPECT_EQ(answers(kUpper), upper);
  });
}

}  // namespace
}  // namespace quodra::test
