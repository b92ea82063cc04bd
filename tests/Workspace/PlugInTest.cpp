/*
 * Runs plug-in queries, plug-in proxies and extension points against a device whose registry holds
 * a small fixed set of applications. The builders at the top give the plug-ins deliberately
 * clashing values, and the fixture installs them before each of its tests, so expected names can
 * be traced back to a builder. Queries and proxies are also sent through an archive and must
 * answer the same afterwards. The pattern and merging tests need no device and call the functions
 * directly. Child processes cover callers with other rights than the test itself.
 */
#include <thread>

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Platform/Icons/DefaultIcon.h>
#include <quodra/Workspace/PlugIns/PlugInMatching.h>
#include <quodra/Workspace/PlugIns/PlugInPropertyList.h>
#include <quodra/Workspace/PlugIns/QDExtensionPoint.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/RunningDevice.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using namespace plugInQueryKeys;
using Names = std::vector<std::string>;

constexpr const char* kSharing = "com.example.sharing";
constexpr const char* kShare = "com.example.notes.share";
constexpr const char* kPrint = "com.example.notes.print";
constexpr const char* kGlance = "com.example.maps.glance";

// The point is passed twice: once to the builder and once into the HYExtension dictionary, which
// also carries the attributes that queries and proxies look into.
BundleBuilder plugIn(std::string_view name, std::string_view point, const Dictionary& attributes = {}) {
  return BundleBuilder::plugin(name, point)
      .set("HYExtension", Dictionary{{"HYExtensionPointIdentifier", point}, {"HYExtensionAttributes", attributes}});
}

// Sharing is registered with version 2.0 and Glances with none, which is what lets a query on the
// point's version tell their plug-ins apart.
BundleBuilder host() {
  return BundleBuilder::application("Host")
      .extensionPoint(kSharing, "Sharing", "2.0")
      .extensionPoint("com.example.glances", "Glances");
}

// Share has "Colour" twice, red in its attributes and blue at the top level, while "Size" is at
// the top level only. Print has neither, nor the entitlement, so each query that finds Share alone
// rests on one of these differences.
BundleBuilder notes() {
  return BundleBuilder::application("Notes")
      .set("BZCompanionAppBundleIdentifier", "org.example.notes")
      .plugin(plugIn("Share", kSharing, {{"Accepts", Array{"public.image"}}, {"Colour", "red"}})
                  .set("Colour", "blue")
                  .set("Size", 3)
                  .version("2.10")
                  .entitlement("com.example.trusted"))
      .plugin(plugIn("Print", kSharing));
}

BundleBuilder maps() { return BundleBuilder::application("Maps").plugin(plugIn("Glance", "com.example.glances")); }

// Sorting makes the result independent of the order in which the query answers, so expected lists
// must be written in alphabetical order. The original identifier is used because a plug-in that
// replaces another reports the replaced one's as its plug-in identifier.
Names found(const SharedQuery& query) {
  Names names;
  for (const auto& proxy : must(resultsOfQuery<QDKavletProxy>(query))) names.push_back(*proxy->originalIdentifier());
  std::sort(names.begin(), names.end());
  return names;
}

// The dictionary alone would find both Print and Share; the function then keeps only plug-ins with
// the entitlement, which leaves Share.
SharedQuery trustedSharers() {
  return QDPlugInQuery::pluginQueryWithQueryDictionary(
      Dictionary{{kExtensionPointName, "Sharing"}},
      [](std::string_view, const Dictionary& entitlements) { return entitlements.contains("com.example.trusted"); });
}

// Only a daemon registers extension points.
class PlugIns : public testing::Test {
 protected:
  // The device must stay declared before the two references, since members are initialised in that
  // order and both refer to bundles it built.
  const RunningDevice _device{{notes(), maps()}, {host()}};
  const BuiltBundle& _notes = _device.bundle("com.example.notes");
  const BuiltBundle& _maps = _device.bundle("com.example.maps");
};

TEST_F(PlugIns, Patterns) {
  // Versions compare part by part as numbers: 2.10 is above 2.9 because 10 exceeds 9, and 1.05 is
  // not below 1.4 because 5 exceeds 4. The parts may be larger than 64 bits hold. Text comparison
  // respects case, and two arrays match when they share an element. An absent value fails even
  // "<>a" and matches only the pattern false.
  const std::tuple<Value, Value, bool> cases[] = {
      {"2.10", "=>2.10", true},
      {"10.0", "=>2.10", true},
      {"2.9", "=>2.10", false},
      {"2.9", "<2.10", true},
      {"2.10", "<=2.10", true},
      {"2.10", ">2.10", false},
      {"2.1.1", ">2.1", true},
      {"v007", "v7", true},
      {"1.05", "<1.4", false},
      {"99999999999999999999999", "<100000000000000000000000", true},
      {"a", "<>A", true},
      {"a", "=a", true},
      {"public.png", "?GX-CONFORMS:public.image", true},
      {"public.png", "?GX-IS:public.image", false},
      {"?odd", "?odd", false},
      {Array{1, "b"}, Array{2, "a", "b"}, true},
      {3, "3", false},
      {Value(), "<>a", false},
      {Value(), false, true},
      {Value(), true, false},
      {false, false, true},
      {0, true, false},
      {"text", true, true},
      {"text", false, false},
  };
  for (const auto& [value, pattern, matches] : cases) {
    EXPECT_EQ(matchesPattern(value, pattern), matches) << value << " against " << pattern;
  }
  // Collects the strings that a pattern names outright, with a leading "=" removed. "=>c" and
  // "=<c" are comparisons and "==a" has no letter or digit after its first sign, so of these only
  // a, d and 9 remain.
  EXPECT_EQ(exactStringsIn(Array{"=a", "<b", "=>c", "", "d", 5, "=<c", "==a", "=", "=9", "=.x"}),
            (Names{"a", "d", "9"}));
  EXPECT_EQ(exactStringsIn("=<c"), Names{});
}

TEST(PlugInPatterns, AnExactIdentifierBeginsWithALetterOrDigitOfAnyScript) {
  const struct {
    const char* pattern;
    bool exact;
  } cases[] = {
      {"=\xC3\xA9lan", true},              // e with an acute accent
      {"\xE4\xB8\xAD\xE6\x96\x87", true},  // two ideographs, without "="
      {"=\xD9\xA3x", true},                // the Arabic-Indic digit three
      {"=\xE2\x80\x94x", false},           // an em dash
      {"=\xE2\x82\xACx", false},           // the euro sign
      {"=\xC2\xA0x", false},               // a no-break space
      {"=\xCC\x81x", false},               // a combining accent, with nothing before it
      {"=\xFFx", false},                   // no UTF-8 at all
  };
  for (const auto& [pattern, exact] : cases) {
    // The comparison serves as the start position: it is 1 when the pattern begins with "=", which
    // cuts the sign off, and 0 otherwise, which keeps the ideographs whole.
    EXPECT_EQ(exactStringsIn(pattern), exact ? Names{std::string(pattern).substr(pattern[0] == '=')} : Names{})
        << pattern;
  }
}

TEST(PlugInPropertyList, TheSDKFillsInWhatThePlugInLacksWhateverItsKinds) {
  const Dictionary sdk{{"CleanTimeout", 5}, {"Shared", Array{"a", "b"}}, {"Inner", Dictionary{{"x", 1}, {"y", 1}}}};
  const Dictionary own{{"CleanTimeout", 9}, {"Shared", Array{"b", "c"}}, {"Inner", Dictionary{{"y", 2}}}};
  // The rule depends on the kind of value. The plain number comes from the SDK, 5 over 9. Arrays
  // keep the plug-in's order and gain what is missing, so b, c is followed by a. Dictionaries
  // merge by key with the plug-in's entry winning, so y stays 2.
  EXPECT_EQ(
      qd_resolveKavletInfoPlistWithDictionary(own, sdk),
      (Dictionary{{"CleanTimeout", 5}, {"Shared", Array{"b", "c", "a"}}, {"Inner", Dictionary{{"x", 1}, {"y", 2}}}}));
  // Where the kinds differ there is nothing to merge, and the plug-in's own value stands.
  EXPECT_EQ(qd_resolveKavletInfoPlistWithDictionary({{"Shared", "all"}, {"Inner", 7}}, sdk),
            (Dictionary{{"CleanTimeout", 5}, {"Shared", "all"}, {"Inner", 7}}));
}

TEST_F(PlugIns, DictionaryQueriesAnswerTheSameAfterCoding) {
  // Keys narrow the result together, while an array lists alternatives for one key. With
  // kShouldORIdentifiers the identifiers add to the other conditions instead: Glance joins the two
  // sharers although it serves another point. An empty identifier array then finds nothing, not
  // everything. "Colour" as blue finds nothing because the attribute, red, hides the top-level
  // value.
  const std::pair<Dictionary, Names> cases[] = {
      {{}, {kGlance, kPrint, kShare}},
      {{{kExtensionPointName, "Sharing"}}, {kPrint, kShare}},
      {{{kExtensionPointName, "<>Sharing"}}, {kGlance}},
      {{{kIdentifier, Array{kGlance, kShare}}, {kExtensionPointName, "Sharing"}}, {kShare}},
      {{{kIdentifier, Array{kGlance, kShare}}, {kExtensionPointName, "Sharing"}, {kShouldORIdentifiers, true}},
       {kGlance, kPrint, kShare}},
      {{{kIdentifier, kGlance}, {kShouldORIdentifiers, true}}, {kGlance}},
      {{{kIdentifier, Array()}, {kShouldORIdentifiers, true}}, {}},
      {{{kContainingApplicationPath, _maps.path}}, {kGlance}},
      {{{"Accepts", "?GX-IS:public.png"}, {"Colour", "red"}}, {kShare}},
      {{{"Colour", "blue"}}, {}},
      {{{"HYExtensionPointVersion", "=>2"}}, {kPrint, kShare}},
      {{{"Size", true}, {"ENTITLEMENT:x", true}, {"Rule", Dictionary()}, {"Signed", "?CODEREQUIREMENT y"}}, {kShare}},
  };
  SharedQuery previous = QDPlugInQuery::pluginQuery();
  for (const auto& [dictionary, names] : cases) {
    SCOPED_TRACE(dictionary.description());
    const SharedQuery query = QDPlugInQuery::pluginQueryWithQueryDictionary(dictionary);
    const SharedQuery copy = must(roundTrip(query));
    EXPECT_EQ(found(query), names);
    EXPECT_EQ(found(copy), names);
    EXPECT_TRUE(copy->isEqual(*query) && copy->hash() == query->hash());
    // Each query is compared with the one before it, and exchange stores the current one for the
    // next round. The first is compared with the plain query for all plug-ins, so even an empty
    // dictionary makes a different query.
    EXPECT_FALSE(query->isEqual(*std::exchange(previous, query)));
  }
  EXPECT_EQ(found(trustedSharers()), Names{kShare});
}

TEST_F(PlugIns, AProxyIsFoundThreeWaysAndSurvivesCoding) {
  const auto original = QDKavletProxy::kavletProxyForIdentifier(kShare);
  ASSERT_TRUE(original);
  const auto decoded = std::dynamic_pointer_cast<QDKavletProxy>(must(roundTrip(SharedQueryResult(original))));
  // The same plug-in reached through a symbolic link, so finding it requires the path to be
  // resolved first.
  const URL roundabout = URL::file(putLink("link", _notes.path) + "/PlugIns/Share.appex");

  const auto check = [&](const std::shared_ptr<QDKavletProxy>& share) {
    ASSERT_TRUE(share);
    EXPECT_TRUE(share->isEqual(*original));
    EXPECT_EQ(share->bundleType(), QDKavletType);
    EXPECT_EQ(share->protocol(), "Sharing");
    EXPECT_EQ(share->bundleVersion(), "2.10");
    EXPECT_EQ(share->bundleURL()->path(), _notes.path + "/PlugIns/Share.appex");
    EXPECT_EQ(share->containingBundle()->bundleIdentifier(), _notes.identifier);
    EXPECT_EQ(share->registrationDate(), original->registrationDate());
    EXPECT_EQ(share->entitlementValueForKey("com.example.trusted"), Value(true));
    EXPECT_EQ(share->objectForInfoDictionaryKey("Colour", InfoScope::Attributes), Value("red"));
    EXPECT_EQ(share->objectForInfoDictionaryKey("Colour", InfoScope::TopLevel), Value("blue"));
    // The attributes have no "Size", so the lookup falls back to the top level; "Colour" above
    // shows that the attributes come first.
    EXPECT_EQ(share->objectForInfoDictionaryKey("Size", InfoScope::Attributes), Value(3));
    EXPECT_EQ(share->objectForInfoDictionaryKey("Accepts", InfoScope::Attributes, Value::Kind::String), Value());
    EXPECT_EQ(share->objectForInfoDictionaryKey("HYExtensionPointName", InfoScope::Attributes), Value("Sharing"));
    EXPECT_EQ(share->objectForInfoDictionaryKey("HYExtensionPointIdentifier", InfoScope::Extension), Value(kSharing));
    EXPECT_EQ(share->iconDataForVariant(0), defaultIconBitmap());
  };
  std::vector<std::jthread> threads;
  // The original appears twice so that two threads read one proxy at the same time. The threads
  // are joined when the vector is destroyed, before the proxies and the lambda's captures declared
  // above it.
  for (const auto& share : {original, original, decoded, QDKavletProxy::kavletProxyForUUID(*original->pluginUUID()),
                            QDKavletProxy::kavletProxyForURL(roundabout)}) {
    threads.emplace_back(check, share);
  }

  EXPECT_FALSE(QDKavletProxy::kavletProxyForIdentifier(kPrint)->isEqual(*original));
  EXPECT_TRUE(QDKavletProxy::kavletProxyForUUID(*original->pluginUUID(), {})->isEqual(*original));
  // The URL of the containing application is not the URL of a plug-in and finds none; a URL that
  // is no file is an error instead.
  EXPECT_EQ(found(QDPlugInQuery::pluginQueryWithURL(_notes.url())), Names{});
  EXPECT_FAILS(resultsOfQuery<QDKavletProxy>(QDPlugInQuery::pluginQueryWithURL(*URL::parse("https://example.com"))),
               Status::BadParameter);
}

TEST_F(PlugIns, OverriddenAndRestrictedPlugInsAreNotOffered) {
  constexpr const char* kBetter = "com.example.office.better";
  // The entitlement names Print as the plug-in to replace, so Better is offered in its place.
  // Asking for Print then gives a proxy with Print's identifier whose original identifier is
  // Better's.
  RunningDevice::install(BundleBuilder::application("Office").plugin(
      plugIn("Better", kSharing).entitlement("com.zorvel.developer.replace-plugin", kPrint)));
  EXPECT_EQ(found(QDPlugInQuery::pluginQuery()), (Names{kGlance, kShare, kBetter}));
  const auto print = QDKavletProxy::kavletProxyForIdentifier(kPrint);
  EXPECT_EQ(print->pluginIdentifier(), kPrint);
  EXPECT_EQ(print->originalIdentifier(), kBetter);

  // The restricted identifier is the companion that notes() names, not the identifier of Notes
  // itself. Share disappears with it, while Better stays because it belongs to Office.
  must(applyRestrictions("parent", {{restrictionKeys::kRestrictedApplications, Array{"org.example.notes"}}}));
  EXPECT_EQ(found(QDPlugInQuery::pluginQuery()), (Names{kGlance, kBetter}));
  // A query for one identifier still finds the plug-in that the general query leaves out.
  EXPECT_EQ(found(QDPlugInQuery::pluginQueryWithIdentifier(kShare)), Names{kShare});
}

TEST_F(PlugIns, AnExtensionPointIsFoundWhateverVersionIsAskedFor) {
  // Version 1.0 is asked for, yet the registered 2.0 is the answer.
  const SharedQuery query = QDExtensionPointQuery::extensionPointQueryForIdentifier(kSharing, "1.0");
  const auto point = must(roundTrip(must(firstResultOfQuery<QDExtensionPoint>(must(roundTrip(query))))));
  EXPECT_EQ(point->identifier(), kSharing);
  EXPECT_EQ(point->name(), "Sharing");
  EXPECT_EQ(point->version(), "2.0");
  EXPECT_EQ(point->sdkEntry(), QDExtensionPoint::extensionPointForIdentifier(kSharing)->sdkEntry());
  // An unknown point makes the query fail; it does not give an empty result.
  EXPECT_FAILS(resultsOfQuery<QDExtensionPoint>(QDExtensionPointQuery::extensionPointQueryForIdentifier("unknown")),
               Status::RegistrationRefused);
}

TEST(PlugInProcess, KnowsItsExtensionPointOnlyInsideAPlugInBundle) {
  const Dictionary extension{{"HYExtensionPointIdentifier", kSharing}};
  const auto servedBy = [&](std::string_view name) {
    const BuiltBundle bundle = BundleBuilder(name).set("HYExtension", extension).putIn();
    return QDExtensionPoint::identifierForBundle(*Bundle::open(bundle.url()));
  };
  // The extension of the bundle's name decides, whatever its case: the same dictionary counts in
  // an APPEX bundle and is ignored in an app.
  EXPECT_EQ(servedBy("Share.APPEX"), kSharing);
  EXPECT_EQ(servedBy("Share.app"), std::nullopt);
}

TEST_F(PlugIns, TheFilterAlsoAppliesToWhatTheDaemonAnswers) {
  runInChild(sandboxed(), [] {
    EXPECT_EQ(found(trustedSharers()), Names{kShare});
    EXPECT_EQ(QDKavletProxy::kavletProxyForIdentifier(kGlance)->containingBundle()->bundleIdentifier(),
              "com.example.maps");
  });
}

TEST_F(PlugIns, OnlyAnEntitledProcessMapsThemToTheirApplications) {
  EXPECT_FAILS(QDKavletProxy::containingBundleIdentifiersForPlugInBundleIdentifiers({kShare}), Status::NotPermitted);
  runInChild(entitled({{"com.zorvel.private.tarrow.canmapbundleidtouuid", true}}), [] {
    // An identifier that is not registered is left out of the map and does not fail the call.
    EXPECT_EQ(must(QDKavletProxy::containingBundleIdentifiersForPlugInBundleIdentifiers({kShare, "unknown"})),
              (std::map<std::string, std::string>{{kShare, "com.example.notes"}}));
  });
}

}  // namespace
}  // namespace quodra::test
