/*
 * Checks the index that maps a tag, such as an extension or a URL scheme, to the claims, types and
 * other records bound to it. Tests store records in a sample database, bind them, and compare the
 * list under a string with an order worked out by hand or by a slower path. Records of equal
 * standing keep the order in which they were bound, so the order of the calls in a test matters. A
 * record's generation rises when a list that it belongs to changes. Clients remember answers, and
 * these have to match the index.
 */
#include <random>

#include <quodra/Base/Defaults.h>
#include <quodra/Base/TWStore/Engine/Store.h>
#include <quodra/Base/TWStore/TWString.h>
#include <quodra/Database/Bindings/ActivityTypes.h>
#include <quodra/Database/Bundles/QDBundle.h>
#include <quodra/Database/Header.h>
#include <quodra/Database/Records/Claim.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Platform/Core/Hash.h>
#include <tests/Database/SampleDatabase.h>

namespace quodra::test {
namespace {

using enum QDBindingMapID;
using testing::ElementsAre;

class Bindings : public testing::Test, protected SampleDatabase {
 protected:
  // Copies the values out, as the index returns a view that a later change to the database could
  // invalidate.
  std::vector<BindableID> bound(QDBindingMapID map, std::string_view tag) const {
    const auto values = boundValues(db, map, tag);
    return {values.begin(), values.end()};
  }
};

TEST_F(Bindings, ListIsSortedByClassWithoutRepeatsAndOwnsItsStrings) {
  const auto fill = [](QDBindingListBuffer& buffer) {
    // The classes are out of order on purpose. "FIRST" repeats "first" but for its case, and the
    // empty tag adds nothing, though both appends succeed. Three classes remain, one of them with
    // two values.
    const std::pair<QDBindingMapID, const char*> tags[] = {{URLScheme, "Scheme"},      {Extension, "first"},
                                                           {Extension, "FIRST"},       {Extension, ""},
                                                           {TypeIdentifier, "a.type"}, {Extension, "x"}};
    for (const auto& [map, tag] : tags) EXPECT_TRUE(_QDBindingListBufferAppend(buffer, map, tag));
  };
  QDBindingListBuffer buffer(db);
  // An empty buffer gives no list, which is not an error, so must lets it through.
  EXPECT_FALSE(must(_QDBindingListCreate(buffer)));
  fill(buffer);
  const BindingListUnit list = must(_QDBindingListCreate(buffer));

  EXPECT_EQ(printed([&](FILE* out) { _QDDisplayBindingList(out, db, list); }), "a.type, .first, .x, scheme:\n");
  ASSERT_EQ(_QDBindingListGetEntryCount(db, list), 3u);
  EXPECT_LT(_QDBindingListGetEntryAtIndex(db, list, 0)->tagClass, _QDBindingListGetEntryAtIndex(db, list, 1)->tagClass);
  EXPECT_LT(_QDBindingListGetEntryAtIndex(db, list, 1)->tagClass, _QDBindingListGetEntryAtIndex(db, list, 2)->tagClass);
  EXPECT_FALSE(_QDBindingListGetEntryAtIndex(db, list, 3));
  // Creating the list emptied the buffer, so the two are equal again only after the same tags have
  // been filled in once more.
  EXPECT_FALSE(_QDBindingListEqual(db, list, buffer));
  fill(buffer);
  EXPECT_TRUE(_QDBindingListEqual(db, list, buffer));
  // Lets go of the tags refilled for the comparison, so that the checks below depend on the list's
  // own hold on its strings.
  _QDBindingListBufferReset(buffer);

  // The list starts with one owner. The retain and the first release cancel out, and the second
  // release is the last, which frees the strings.
  _QDBindingListRetain(db, list);
  _QDBindingListRelease(db, list);
  EXPECT_TRUE(isStored("first"));
  _QDBindingListRelease(db, list);
  EXPECT_FALSE(isStored("first"));
}

TEST_F(Bindings, NearlyFullBufferTakesValuesButNoNewClass) {
  QDBindingListBuffer buffer(db);
  // After 1017 values there is room for two more of the same class: "a" and "b" go in and "c" does
  // not. A new class takes more than that with its first value. Adding "a" again still succeeds,
  // as it needs no room.
  for (int tag = 0; tag < 1017; ++tag) ASSERT_TRUE(_QDBindingListBufferAppend(buffer, Extension, std::to_string(tag)));
  EXPECT_FALSE(_QDBindingListBufferAppend(buffer, MIMEType, "text/plain"));
  EXPECT_TRUE(_QDBindingListBufferAppend(buffer, Extension, "a"));
  EXPECT_TRUE(_QDBindingListBufferAppend(buffer, Extension, "b"));
  EXPECT_FALSE(_QDBindingListBufferAppend(buffer, Extension, "c"));
  EXPECT_TRUE(_QDBindingListBufferAppend(buffer, Extension, "a"));
}

TEST_F(Bindings, ListOperationsReportDamageAndTheFirstFailure) {
  QDBindingListBuffer buffer(db);
  ASSERT_TRUE(_QDBindingListBufferAppend(buffer, Extension, "one") &&
              _QDBindingListBufferAppend(buffer, Extension, "two") &&
              _QDBindingListBufferAppend(buffer, string("no.such.class"), string("three")));
  const BindingListUnit list = must(_QDBindingListCreate(buffer));
  const ClaimUnit claim(4);
  ASSERT_OK(_QDBindingListActivate(db, list, claim));
  // Activating the list again is harmless: the claim is still bound once.
  ASSERT_OK(_QDBindingListActivate(db, list, claim));
  EXPECT_THAT(bound(Extension, "two"), ElementsAre(claim));

  // With "one" already unbound, deactivating the list reports that failure but goes on, so "two"
  // is unbound as well.
  ASSERT_OK(_QDBindableDeactivate(db, claim, Extension, string("one")));
  EXPECT_FAILS(_QDBindingListDeactivate(db, list, claim), Status::NotFound);
  EXPECT_THAT(bound(Extension, "two"), ElementsAre());

  const uint32_t endlessCount = 0xFFFFFFFF;
  // Overwrites the count in the stored list with one that reaches far beyond its unit. Activation
  // and display have to notice this before they read the entries.
  ASSERT_OK(TWStoreWriteToUnit(db.store(), db.schema().bindingListTable, list, 12, bytesOf(endlessCount)));
  EXPECT_FAILS(_QDBindingListActivate(db, list, claim), Status::InvalidRange);
  EXPECT_EQ(printed([&](FILE* out) { _QDDisplayBindingList(out, db, list); }),
            "*** Invalid binding list (Invalid length) ***\n");
}

TEST_F(Bindings, OneStringKeepsTypesThenPreferenceThenClaimsBestFirst) {
  const BundleUnit app = addBundle("app");
  const BundleUnit own = addBundle("own", {.flags = BundleFlag::ZorvelInternal});
  const auto claim = [&](BundleUnit bundle, ClaimFacts facts) {
    return addClaim(bundle, TypeIdentifier, "a.type", facts);
  };
  // Declared before the type that it conforms to, and still bound under that type's name. Its
  // place at the very end comes from its tag, not from the time at which it was added.
  const TypeUnit child = declare("a.child", {"a.type"});
  const ClaimUnit negative = claim(app, {Role::Viewer, HandlerRank{-1}});
  const ClaimUnit viewer = claim(app, {Role::Viewer, HandlerRank::Owner});
  // The internal flag on the claim alone gives no advantage: this one ranks like the viewer before
  // it and stays behind it. The viewer of the internal bundle does go ahead.
  const ClaimUnit laterViewer = claim(app, {Role::Viewer, HandlerRank::Owner, ClaimFlag::ZorvelInternal});
  const ClaimUnit ownViewer = claim(own, {Role::Viewer, HandlerRank::Owner});
  const ClaimUnit editor = claim(app, {Role::Viewer | Role::Editor, HandlerRank::Alternate});
  const ClaimUnit byDefault = claim(app, {Role::Shell, HandlerRank::Owner, ClaimFlag::ZorvelDefault});
  // With neither role nor rank, this claim still leads the others because it has both flags.
  const ClaimUnit internal =
      claim(app, {Role::None, HandlerRank::None, ClaimFlag::ZorvelDefault | ClaimFlag::ZorvelInternal});
  const HandlerPrefUnit preference = must(QDHandlerPref::Add(db, {string("a.type"), TypeIdentifier}));
  const TypeUnit type = declare("a.type");

  // The roles outweigh the rank here: the editor with an alternate rank goes ahead of the viewers
  // with the owner rank.
  EXPECT_THAT(bound(TypeIdentifier, "A.Type"),
              ElementsAre(type, preference, internal, byDefault, editor, ownViewer, viewer, laterViewer, negative,
                          BindableID(child, BindableTag::ConformingType)));
  // Key 0 belongs to the first type or claim added above, which is the child.
  EXPECT_EQ(_QDBindableGetBindableIDForBindableKey(db, 0), child);
  EXPECT_EQ(_QDBindableGetBindableIDForBindableKey(db, _QDClaimGet(db, viewer)->key), viewer);
}

TEST_F(Bindings, LongListStaysInOrderAndEveryGenerationFollowsIt) {
  std::map<HandlerRank, std::vector<BindableID>, std::greater<>> byRank;
  for (int index = 0; index < 400; ++index) {
    // The ranks run 0, 3, 2, 1 and start again, so new claims land in different parts of the list
    // and not always at its end.
    const auto rank = static_cast<HandlerRank>(index * 7 % 4);
    byRank[rank].push_back(
        addClaim(addBundle(format("app%d", index), {.version = 1}), Extension, "txt", {.rank = rank}));
  }
  // A newer copy of a bundle goes just ahead of the older one.
  auto& alternates = byRank[HandlerRank::Alternate];
  // The claims with this rank begin with app3 and app7 (3 * 7 % 4 and 7 * 7 % 4 are both 1), so
  // begin() + 1 is the place just ahead of the older app7.
  alternates.insert(alternates.begin() + 1,
                    addClaim(addBundle("app7", {.version = 2}), Extension, "txt", {.rank = HandlerRank::Alternate}));
  std::vector<BindableID> expected;
  // The map runs from the highest rank to the lowest, and within a rank the claims keep the order
  // in which they were added.
  for (const auto& [rank, claims] : byRank) expected.insert(expected.end(), claims.begin(), claims.end());
  EXPECT_EQ(bound(Extension, "txt"), expected);

  const ClaimUnit unrelated = addClaim(addBundle("other"), Extension, "doc");
  std::vector<uint32_t> before;
  // Taken before the removal and looked up by record, so that the comparison below does not depend
  // on how places shift.
  for (const BindableID id : expected) before.push_back(_QDBindableGetGeneration(db, id));
  ASSERT_OK(_QDClaimRemove(db, expected[200].unit<ClaimUnit>()));
  // The list has 401 values. These stand at both ends and on either side of the 64th, and all of
  // them were bound together with the claim just removed.
  for (const size_t index : {0, 63, 64, 400})
    EXPECT_GT(_QDBindableGetGeneration(db, expected[index]), before[index]) << index;
  // Bound under another string, so neither the additions nor the removal touched it.
  EXPECT_EQ(_QDClaimGetGeneration(db, unrelated), 1u);
}

// A record that was just stored is bound without searching the list for it, and compared with those bound already by
// its own record and bundle, found once, and with a long list's head by copies of theirs. Into lists far longer than
// their heads, of bundles of every rank and of two copies of one bundle, whose best bundle is rewritten as they grow,
// and from which a type and a bundle go, each newcomer goes where the search and the comparator asked afresh put it,
// and every record's generation comes out the same.
TEST(NewcomerBindings, GoWhereTheSearchAndThePlainComparatorPutThem) {
  // The comparator under another address, for which no comparison is shortened.
  constexpr BindableComparator plain = [](const QDDatabase& db, BindableID a, BindableID b) {
    return _QDBindableComparePriority(db, a, b);
  };
  const BundleFacts bundleKinds[] = {{},
                                     {.flags = BundleFlag::ZorvelInternal},
                                     {.itemFlags = ItemFlag::NativeApp},
                                     {.itemFlags = ItemFlag::UnsupportedFormat},
                                     {.version = 1},
                                     {.version = 3}};
  const Flags<TypeFlag> typeKinds[] = {{}, TypeFlag::Trusted, TypeFlag::Core | TypeFlag::Public};
  const ClaimFacts claimKinds[] = {{Role::Viewer, HandlerRank::Alternate},
                                   {Role::Editor, HandlerRank::Owner},
                                   {Role::Viewer, HandlerRank::Default, ClaimFlag::ZorvelDefault}};
  // Holds the order and the generation together, so that either a misplaced record or a missed
  // bump makes two runs differ.
  struct Entry {
    uint32_t word, generation;
    bool operator==(const Entry&) const = default;
  };
  // The lists and their records' generations after each binding.
  const auto bindAll = [&](bool shortcuts) {
    SampleDatabase sample;
    QDDatabase& db = sample.db;
    std::vector<BundleUnit> bundles;
    for (size_t index = 0; index < 12; ++index) {
      // Bundles 4, 5, 10 and 11 share one identifier, and their kinds alternate between version 1
      // and version 3, which gives older and newer copies of one product.
      const std::string identifier = index % 6 >= 4 ? "com.example.copied" : format("com.example.app%zu", index);
      bundles.push_back(sample.addBundle(identifier, bundleKinds[index % 6]));
    }
    // One list mixes claims, which go first, with types; in the other the head is all types.
    const StringRef text = _QDDatabaseCreateStringForRBString(db, "public.plain-text", Fold::Yes);
    const StringRef data = _QDDatabaseCreateStringForRBString(db, "public.data", Fold::Yes);
    // In a third the types rank alike, but for those of two copies of one product and, for a while, one of a native
    // application.
    const StringRef prose = _QDDatabaseCreateStringForRBString(db, "public.text", Fold::Yes);
    const auto bind = [&](BindableID id, StringRef string) {
      if (shortcuts) {
        // The record was stored a moment ago, so it cannot be in the list yet, and the call may
        // skip looking for it.
        must(_QDBindableActivate(db, id, TypeIdentifier, string, _QDBindableComparePriority, BumpGenerations::Yes,
                                 MaybeBound::No));
      } else {
        // Raises the generations of the records already bound before the newcomer joins them. The
        // other branch asks for this through BumpGenerations::Yes.
        bumpBoundGenerations(db, TypeIdentifier, string);
        must(_QDBindableActivate(db, id, TypeIdentifier, string, plain));
      }
    };
    // Starts from its default seed, so both runs draw the same numbers. A draw that took place in
    // one of the runs alone would shift all those after it.
    std::minstd_rand random;
    BundleUnit native;
    // The two copies are captured by value, because the vector loses its first element later and
    // its indices shift.
    const auto alikeBundle = [&, copies = std::array{bundles[4], bundles[5]}](size_t index) {
      if (index % 3 == 0) return copies[random() % 2];
      const BundleFacts facts{.itemFlags = index == 70 ? ItemFlag::NativeApp : ItemFlags()};
      const BundleUnit unit = sample.addBundle(format("com.example.alike%zu", index), facts);
      if (index == 70) native = unit;
      return unit;
    };
    std::vector<std::vector<Entry>> steps;
    for (size_t index = 0; index < 240; ++index) {
      const BundleUnit bundle = bundles[random() % bundles.size()];
      if (random() % 2 == 0) {
        bind(sample.storeClaim(bundle, URLScheme, format("s%zu", index), claimKinds[random() % 3]), text);
      } else {
        const Dictionary declaration{{kGXTypeIdentifierKey, format("a.type%zu", index)}};
        const BindableID id{must(_GXTypeAddWithDeclarationDictionary(db, declaration, typeKinds[random() % 3], bundle)),
                            BindableTag::ConformingType};
        bind(id, text);
        // A type goes into both lists and a claim into the first alone, which keeps claims out of
        // the other list.
        bind(id, data);
      }
      const Dictionary declaration{{kGXTypeIdentifierKey, format("b.type%zu", index)}};
      bind({must(_GXTypeAddWithDeclarationDictionary(db, declaration, {}, alikeBundle(index))),
            BindableTag::ConformingType},
           prose);
      // The bundle of the best type goes to either end of the order, or the type goes.
      const std::span<const BindableID> types = boundValues(db, TypeIdentifier, index % 80 < 40 ? data : prose);
      // The unit is copied out at once, since the updates below may change what the span refers
      // to.
      const TypeUnit best = types.empty() ? TypeUnit() : types.front().unit<TypeUnit>();
      if (const GXTypeData* type = _GXTypeGet(db, best); type && index % 40 == 39) {
        // At steps 39, 119 and 199 the best type of "public.data" has its bundle made a native
        // application; at 79, 159 and 239 the bundle behind the best of "public.text" gets the
        // unsupported format.
        const ItemFlag flag = index / 40 % 2 ? ItemFlag::UnsupportedFormat : ItemFlag::NativeApp;
        must(updateBundle(db, type->bundle, [&](QDBundleData& record) { record._itemFlags = flag; }));
      } else if (type && index == 150) {
        // Step 150 falls in the half where prose was looked up (150 % 80 is 70), so the best type
        // of that list goes.
        must(_GXTypeRemove(db, best));
      }
      // The bundle made at step 70 is a native application for five steps and then ranks like the
      // others, although its type is already bound.
      if (index == 75) must(updateBundle(db, native, [](QDBundleData& record) { record._itemFlags = {}; }));
      if (index == 200) {
        _QDBundleRemove(db, bundles.front(), Notify::No);
        // Keeps later draws from picking the removed bundle; from here on they choose among
        // eleven.
        bundles.erase(bundles.begin());
      }
      std::vector<Entry>& entries = steps.emplace_back();
      for (const StringRef string : {text, data, prose}) {
        for (const BindableID bound : boundValues(db, TypeIdentifier, string)) {
          // A bound record that is gone counts as generation 0, so both runs can still be
          // compared.
          const auto generationOf = [](const auto* record) { return record ? record->generation : 0; };
          const uint32_t generation = bound.tag() == BindableTag::Claim
                                          ? generationOf(_QDClaimGet(db, bound.unit<ClaimUnit>()))
                                          : generationOf(_GXTypeGet(db, bound.unit<TypeUnit>()));
          entries.push_back({bound.word(), generation});
        }
      }
    }
    return steps;
  };
  const auto withShortcuts = bindAll(true);
  const auto without = bindAll(false);
  ASSERT_EQ(withShortcuts.size(), without.size());
  // Compares step by step and stops at the first difference, which names the binding where the two
  // ways part.
  for (size_t step = 0; step < without.size(); ++step) ASSERT_EQ(withShortcuts[step], without[step]) << step;
}

// Of a head whose types rank alike, a newcomer that ranks alike with them goes behind it, a newer copy of one of their
// products goes before that, and once one of their bundles has changed the head is judged afresh.
TEST_F(Bindings, NewcomersPassAHeadThatRanksAlikeUnlessTheyOutrankOneThere) {
  const StringRef text = _QDDatabaseCreateStringForRBString(db, "public.plain-text", Fold::Yes);
  // Stores a type in a bundle of its own, binds it as a newcomer and returns the place that it was
  // given in the list.
  const auto bindNewcomer = [&](size_t index, const std::string& product, QDVersionNumber version) {
    const Dictionary declaration{{kGXTypeIdentifierKey, format("a.type%zu", index)}};
    const TypeUnit unit =
        must(_GXTypeAddWithDeclarationDictionary(db, declaration, {}, addBundle(product, {.version = version})));
    const BindableID id{unit, BindableTag::ConformingType};
    must(_QDBindableActivate(db, id, TypeIdentifier, text, _QDBindableComparePriority, BumpGenerations::Yes,
                             MaybeBound::No));
    const auto values = bound(TypeIdentifier, "public.plain-text");
    return std::find(values.begin(), values.end(), id) - values.begin();
  };
  const QDVersionNumber older = 1, newer = 2;
  for (size_t index = 0; index < 70; ++index) bindNewcomer(index, format("com.example.app%zu", index), older);
  EXPECT_EQ(bindNewcomer(70, "com.example.app70", older), 70);
  // The newer copy goes directly ahead of the older app3, which moves to place 4.
  EXPECT_EQ(bindNewcomer(71, "com.example.app3", newer), 3);
  EXPECT_EQ(bindNewcomer(72, "com.example.app72", older), 72);

  // With the newer app3 inserted, place 6 holds the type of app5.
  const TypeUnit sixth = bound(TypeIdentifier, "public.plain-text")[6].unit<TypeUnit>();
  must(updateBundle(db, _GXTypeGet(db, sixth)->bundle,
                    [](QDBundleData& record) { record._itemFlags = ItemFlag::UnsupportedFormat; }));
  // Marking that bundle does not move its type, but the newcomer now outranks it and goes in at
  // its place. A stale judgement of the head would have put it at the end.
  EXPECT_EQ(bindNewcomer(73, "com.example.app73", older), 6);
}

TEST_F(Bindings, ThousandsUnderOneStringWasteLittleSpace) {
  const TypeUnit text = declare("public.plain-text");
  const TypeUnit first = declare("a.first", {"public.plain-text"});
  for (int index = 1; index < 5000; ++index) declare(format("a.type%d", index), {"public.plain-text"});
  // The 5000 types that conform to the text type, and the text type itself.
  EXPECT_EQ(bound(TypeIdentifier, "public.plain-text").size(), 5001u);
  EXPECT_TRUE(_GXTypeConformsTo(db, first, text));
  EXPECT_TRUE(_TWStoreValidate(db.store(), TWStoreValidation::CheckUnits));
  // The list holds one 32-bit word per value. If each growth left the previous copy behind, lists
  // of 1 to 5000 words would waste about 50 MB, so the limit of 8 MiB shows that the space is used
  // again.
  EXPECT_LT(db.store().forReading().usedBytes().size(), 8u << 20);
}

// Whether the values fit its line or not, a client that remembers them visits what the table holds, in order, and
// stops where it is told to.
TEST_F(Bindings, AClientVisitsTheBoundValuesItRemembersAsTheTableHoldsThem) {
  const BundleUnit app = addBundle("app");
  // Two values for the case that fits a line, and twenty for the one that does not.
  for (int index = 0; index < 2; ++index) addClaim(app, Extension, "few", {.rank = HandlerRank::Owner});
  for (int index = 0; index < 20; ++index) addClaim(addBundle(format("app%d", index)), Extension, "many");
  const auto visited = [&](std::string_view text, size_t limit) {
    std::vector<BindableID> values;
    enumerateBoundValues(db, Extension, text, [&](BindableID value) {
      values.push_back(value);
      // The size is checked after the value has been added, so a limit of 1 yields one value, and
      // SIZE_MAX is never reached.
      return values.size() == limit ? Visit::Stop : Visit::Continue;
    });
    return values;
  };

  // With a server present the process acts as a client and remembers answers. The strings below
  // come up twice, so that the second round can be answered from memory.
  _QDDefaults::sharedInstance().setHasServer(true);
  for (const std::string_view text : {"few", "FEW", "many", "none", "few", "many"}) {
    const std::vector<BindableID> all = bound(Extension, text);
    EXPECT_EQ(visited(text, SIZE_MAX), all) << text;
    // The minimum covers "none", whose list is empty and has no first value to copy.
    EXPECT_EQ(visited(text, 1), std::vector(all.begin(), all.begin() + std::min<size_t>(1, all.size()))) << text;
  }
  // The flag belongs to the whole process, so it is put back before the last checks and before
  // other tests run.
  _QDDefaults::sharedInstance().setHasServer(false);
  EXPECT_EQ(bound(Extension, "few").size(), 2u);
  EXPECT_EQ(bound(Extension, "many").size(), 20u);
}

// A client keeps a string's claims with where their records, their bundles' and those bundles' identifiers lie when
// those fit its line, else the claims alone. Either way it visits what the index gives, in order, and stops where it is
// told to; and whatever places a slot holds (another claim's, bundle's or identifier's, a unit of another table, a
// place inside a unit or past the image), it visits those records and identifiers and no other.
TEST_F(Bindings, AClientVisitsTheClaimsItRemembersAsTheIndexGivesThem) {
  // Adds a bundle of the application class with its identifier stored in both fields, since the
  // visit hands out the exact one.
  const auto application = [&](std::string_view identifier) {
    QDBundleData record;
    record._clas = QDBundleClass::Application;
    record.identifier = string(identifier);
    record.exactIdentifier = string(identifier);
    return must(_QDBundleAdd(db, record));
  };
  const BundleUnit one = application("com.example.one"), two = application("com.example.two");
  const ClaimUnit first = addClaim(one, URLScheme, "few", {.rank = HandlerRank::Owner});
  const ClaimUnit second = addClaim(two, URLScheme, "few", {.rank = HandlerRank::Default});
  addClaim({}, URLScheme, "odd");                 // Its bundle has no record, so it is passed over.
  addClaim(application("ab"), URLScheme, "odd");  // An identifier held in its reference, which has no place.
  for (int index = 0; index < 5; ++index) addClaim(application(format("com.example.some%d", index)), URLScheme, "some");
  for (int index = 0; index < 20; ++index) addClaim(addBundle(format("many%d", index)), URLScheme, "many");

  // Holds the records' addresses, so equality means that the visit gave the very records in the
  // store and not look-alikes.
  struct Visited {
    const QDClaimData* claim;
    const QDBundleData* bundle;
    std::string identifier;
    bool operator==(const Visited&) const = default;
  };
  const auto visited = [&](std::string_view text, size_t limit = SIZE_MAX) {
    std::vector<Visited> records;
    enumerateBoundClaims(db, URLScheme, text,
                         [&](const QDClaimData& claim, const QDBundleData& bundle, const StringCharacters& identifier) {
                           records.push_back({&claim, &bundle, std::string(identifier.view())});
                           return records.size() == limit ? Visit::Stop : Visit::Continue;
                         });
    return records;
  };
  // The reference answer: it follows the index record by record without the client's memory, and
  // skips a claim whose bundle has no record.
  const auto indexed = [&](std::string_view question) {
    std::vector<Visited> records;
    for (const BindableID value : bound(URLScheme, question)) {
      const QDClaimData* claim = _QDClaimGet(db, value.unit<ClaimUnit>());
      if (const QDBundleData* bundle = claim ? _QDBundleGet(db, claim->bundle) : nullptr)
        records.push_back({claim, bundle, text(bundle->exactIdentifier)});
    }
    return records;
  };
  // Checks the reference itself against values written out by hand before the rest of the test
  // relies on it.
  ASSERT_EQ(indexed("few"),
            (std::vector<Visited>{{_QDClaimGet(db, first), _QDBundleGet(db, one), "com.example.one"},
                                  {_QDClaimGet(db, second), _QDBundleGet(db, two), "com.example.two"}}));
  EXPECT_EQ(visited("few"), indexed("few"));

  // Resets the flag in its destructor, because a failed ASSERT leaves the test early and would
  // skip a plain call at the end.
  const struct AsClient {
    AsClient() { _QDDefaults::sharedInstance().setHasServer(true); }
    ~AsClient() { _QDDefaults::sharedInstance().setHasServer(false); }
  } asClient;
  for (const std::string_view text : {"few", "FEW", "odd", "some", "many", "none", "few", "odd", "some", "many"}) {
    const std::vector<Visited> all = indexed(text);
    EXPECT_EQ(visited(text), all) << text;
    EXPECT_EQ(visited(text, 1), std::vector(all.begin(), all.begin() + std::min<size_t>(1, all.size()))) << text;
  }

  // The kind of question under which the line holds the claims of "few" with their places: five words each.
  LineAnswerCache& table = db.cache().boundValues;
  int kind = 0;
  // Tries each possible kind until "few" has an answer of two claims and 2 * 5 * 4 = 40 bytes, the
  // shape that includes the places. Reaching 256 means that no such line exists.
  while (kind < 256 && !table.find("few", uint8_t(kind), [](LineAnswerCache::Answer answer) {
    return answer.unit == 2 && answer.text.size() == 2 * 5 * sizeof(uint32_t);
  }))
    ++kind;
  ASSERT_LT(kind, 256);
  const auto placeOf = [&](TableID table, UnitID unit) { return TWStoreGetUnitPlace(db.store(), table, unit); };
  const auto identifierOf = [&](BundleUnit unit) {
    return TWStringGetPlace(db.store(), db.schema().strings, _QDBundleGet(db, unit)->exactIdentifier);
  };
  const uint32_t claimOne = placeOf(db.schema().claimTable, first), claimTwo = placeOf(db.schema().claimTable, second),
                 bundleOne = placeOf(db.schema().bundleTable, one), bundleTwo = placeOf(db.schema().bundleTable, two),
                 stringOne = identifierOf(one), stringTwo = identifierOf(two), past = 0xFFFFFFFC;
  // A place of 0 means that there is none, so the cases below need real ones to mix up.
  ASSERT_TRUE(claimOne && claimTwo && bundleOne && bundleTwo && stringOne && stringTwo);
  // The line keeps the lower 32 bits of the identifier's hash.
  const uint32_t fingerprintOne = uint32_t(StringHash{}("com.example.one")),
                 fingerprintTwo = uint32_t(StringHash{}("com.example.two"));
  const struct {
    // Of each claim's record, its bundle's and its identifier, and the identifier's fingerprint.
    uint32_t places[2][4];
    const char* what;
  } cases[] = {
      {{{claimOne, bundleOne, stringOne, fingerprintOne}, {claimTwo, bundleTwo, stringTwo, fingerprintTwo}},
       "their own places"},
      {{{claimTwo, bundleTwo, stringTwo, fingerprintTwo}, {claimOne, bundleOne, stringOne, fingerprintOne}},
       "each other's places"},
      {{{claimOne, bundleTwo, stringOne, fingerprintOne}, {claimTwo, bundleOne, stringTwo, fingerprintTwo}},
       "each other's bundles"},
      {{{claimOne, bundleOne, stringTwo, fingerprintTwo}, {claimTwo, bundleTwo, stringOne, fingerprintTwo}},
       "each other's identifiers"},
      {{{bundleOne, bundleOne, stringOne, fingerprintOne}, {stringTwo, bundleTwo, stringTwo, fingerprintTwo}},
       "units of other tables where the claims should be"},
      {{{claimOne, claimOne, stringOne, fingerprintOne}, {claimTwo, bundleTwo, bundleTwo, fingerprintTwo}},
       "units of other tables where a bundle or an identifier should be"},
      {{{claimOne + 4, bundleOne, stringOne, fingerprintOne}, {claimTwo, bundleTwo + 4, stringTwo + 4, fingerprintTwo}},
       "places inside the units"},
      {{{past, bundleOne, stringOne, fingerprintOne}, {claimTwo, past, past, fingerprintTwo}}, "places past the image"},
      {{{0, 0, 0, 0}, {claimTwo, bundleTwo, 0, 0}}, "none"},
  };
  for (const auto& [places, what] : cases) {
    // Each claim takes five words: its own id, which is right in all the cases, and then the four
    // from the table above.
    uint32_t words[2][5];
    for (size_t index = 0; index < 2; ++index) {
      words[index][0] = BindableID(index == 0 ? first : second).word();
      std::copy(std::begin(places[index]), std::end(places[index]), &words[index][1]);
    }
    // Clears what the previous case left, so that the answer planted next is the one that gets
    // read.
    table.clear();
    ASSERT_TRUE(table.remember("few", uint8_t(kind), {2, {reinterpret_cast<const char*>(words), sizeof(words)}}));
    EXPECT_EQ(visited("few"), indexed("few")) << what;
    // The first visit may have replaced the planted line with one of its own, so what it left
    // behind has to be right as well.
    EXPECT_EQ(visited("few"), indexed("few")) << what << ", asked again";
  }
}

TEST_F(Bindings, RemovedClaimLeavesNothing) {
  const ClaimUnit claim =
      addClaim({}, URLScheme, "scheme",
               {Role::Viewer | Role::Shell, HandlerRank{9}, ClaimFlag::URLType, "icon.png", "Delegate"});
  // A claim on a URL scheme marks the URL types as changed and leaves the document types alone.
  EXPECT_TRUE(_QDDatabaseGetURLTypesChanged(db));
  EXPECT_FALSE(_QDDatabaseGetDocumentTypesChanged(db));
  EXPECT_FAILS(_QDClaimCopyKindString(db, claim, std::nullopt), Status::NoValue);
  EXPECT_EQ(printed([&](FILE* out) { _QDDisplayClaimData(out, context, claim, *_QDClaimGet(db, claim)); }),
            format("\tclaim\tid:            %u\n", claim.value) +
                "\t\tname:          \n"
                "\t\trank:          # (9)\n"
                "\t\troles:         Shell  Viewer  \n"
                "\t\tflags:         url-type  \n"
                "\t\ticon:          icon.png\n"
                "\t\tdelegate:      Delegate\n"
                "\t\tbindings:      scheme:\n");

  ASSERT_OK(_QDClaimRemove(db, claim));
  // The strings belonged to this claim and its binding list, so they go with it, and so does its
  // key. A second removal finds nothing.
  for (const char* text : {"scheme", "icon.png", "Delegate"}) EXPECT_FALSE(isStored(text)) << text;
  EXPECT_FALSE(_QDBindableGetBindableIDForBindableKey(db, 0));
  EXPECT_FAILS(_QDClaimRemove(db, claim), Status::NotFound);
}

TEST_F(Bindings, BundleIsBoundUnderItsActivityTypesAsSpelled) {
  const BundleUnit unit = addBundle("app");
  QDBundleData record;
  // The same activity twice, stored as spelled: binding it has to yield one entry, and the repeat
  // must not make the unbinding fail.
  record.activityTypes = must(createStringArray(db, std::vector<std::string>{"Edit.Note", "Edit.Note"}, Fold::No));
  ASSERT_OK(_QDBundleActivateBindingsForUserActivityTypes(db, unit, record));
  EXPECT_THAT(bound(ActivityType, "Edit.Note"), ElementsAre(unit));
  // Unlike extensions and type names, activity types are matched with their case, so the
  // lower-case spelling finds nothing.
  EXPECT_THAT(bound(ActivityType, "edit.note"), ElementsAre());
  ASSERT_OK(_QDBundleDeactivateBindingsForUserActivityTypes(db, unit, record));
  EXPECT_THAT(bound(ActivityType, "Edit.Note"), ElementsAre());
}

}  // namespace
}  // namespace quodra::test
