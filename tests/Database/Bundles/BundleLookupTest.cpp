/*
 * Checks how bundle records are ranked, found and dropped, by registering small hand-made bundles
 * and comparing the units that come back. The same question can be asked in three roles, chosen by
 * process-wide flags: with no server, where the answer serves as the reference; as a client, which
 * may answer from the table in its database's cache; and as the daemon, which works on its own
 * copy of the database. Client tests therefore switch the flag off to search or to change records,
 * and on again to ask. Daemon tests look up as a reader, then inspect the record as a writer.
 */
#include <cctype>
#include <set>

#include <quodra/Database/Bundles/BundleNode.h>
#include <quodra/Database/SchemaCache.h>
#include <quodra/Database/Session/AccessQueue.h>
#include <tests/Database/Bundles/BundleFixture.h>

namespace quodra::test {
namespace {

class BundleLookup : public BundleFixture {
 protected:
  // From here on this process is the daemon, with a copy of the database.
  void becomeDaemon() {
    // The daemon's copy is taken at this moment. Records added to db later do not reach it, so a
    // test registers its bundles and removes their folders before or apart from this call, not
    // through db afterwards.
    _QDDefaults::sharedInstance().setServer(true);
    _QDSetLocalDatabase(asDatabaseWriter([&] { return must(_QDDatabaseCreateCopy(db)); }));
  }
  static bool daemonFinds(std::string_view identifier) {
    // Takes a fresh context inside the reader, so the lookup goes to the daemon's local database
    // and not to the fixture's db.
    return asDatabaseReader(
        [&] { return _QDBundleFindWithInfo(must(_QDContextInit()), {.identifier = identifier}).has_value(); });
  }
  // Once the barriers that were posted so far have run.
  static bool daemonHasRecord(BundleUnit unit) {
    // Running as a writer puts this read behind the work already queued, so a removal that an
    // earlier lookup asked for has taken effect. It reads the record directly, since another
    // lookup could itself start a removal.
    return asDatabaseWriter([&] { return _QDBundleGet(must(_QDContextInit()).db(), unit) != nullptr; });
  }
};

TEST_F(BundleLookup, EachAdvantageOutweighsAllLaterOnes) {
  const ContainerUnit remote = must(_QDContainerAdd(db, {.mountState = MountState::Mounted}));
  // Ordered from the strongest advantage to the weakest. Passing true gives the record the
  // advantage; for UnsupportedFormat and PrefersClassic the flag is the drawback, so it is set to
  // !on.
  const std::function<void(QDBundleData&, bool)> advantages[] = {
      [](QDBundleData& b, bool on) { b._itemFlags.set(ItemFlag::UnsupportedFormat, !on); },
      [](QDBundleData& b, bool on) { b._itemFlags.set(ItemFlag::NativeApp, on); },
      [](QDBundleData& b, bool on) { b._itemFlags.set(ItemFlag::PrefersClassic, !on); },
      [&](QDBundleData& b, bool on) { b.container = on ? container : remote; },
      [](QDBundleData& b, bool on) { b._version = on ? 2 : 1; },
      [](QDBundleData& b, bool on) { b._bundleFlags.set(BundleFlag::ZorvelInternal, on); },
  };
  for (size_t decisive = 0; decisive < std::size(advantages); ++decisive) {
    // Copying a gives both records the same identifier, alias and filename, so what the table sets
    // is the one difference between them.
    QDBundleData a = application("A.app", "com.example.a"), b = a;
    // Advantages before the decisive one are left equal. With decisive at 3, a lies in the
    // fixture's container but has version 1 and no ZorvelInternal flag, while b lies in remote
    // with version 2 and the flag; a must still win.
    for (size_t i = decisive; i < std::size(advantages); ++i) {
      advantages[i](a, i == decisive);
      advantages[i](b, i != decisive);
    }
    EXPECT_EQ(_QDBundleComparePriority(db, &a, db, &b), 1) << decisive;
    // Swapping the arguments must flip the sign, so the result cannot depend on which record is
    // passed first.
    EXPECT_EQ(_QDBundleComparePriority(db, &b, db, &a), -1) << decisive;
  }
  // Different identifiers are not ranked against each other: version 2 against version 1 would
  // decide between records of one identifier, but here the result is 0.
  const QDBundleData old = application("A.app", "com.example.a", 1),
                     unrelated = application("B.app", "com.example.b", 2);
  EXPECT_EQ(_QDBundleComparePriority(db, &old, db, &unrelated), 0);
}

TEST_F(BundleLookup, ByWhatABundleDeclares) {
  // Versions rise from 1 to 5 in the order of registration, so a lookup that failed to filter
  // would tend to give a later bundle. A plain folded search must give version 2, although the
  // placeholder has 3 and the system placeholder 4.
  const BundleUnit first = add(application("One.app", "com.example.App", 1));
  QDBundleData record = application("Two.app", "com.example.APP", 2);
  record.name = string("Second Name");
  record._qvfCreator = fourCharacterCode("TWO!");
  const BundleUnit second = add(record);
  const BundleUnit placeholder = add(application("Three.app", "com.example.app", 3, BundleFlag::Placeholder));
  record = application("Four.app", "com.example.app", 4);
  record._clas = QDBundleClass::SystemPlaceholder;
  const BundleUnit system = add(record);
  record = application("Watch.app", "com.example.watch", 5);
  // This bundle's own identifier is different, so a question about com.example.app can reach it
  // through the companion match alone.
  record.companionAppID = string("com.example.app");
  const BundleUnit watch = add(record);

  // Each row pairs a question with the unit it must give, where {} means no bundle. Criteria
  // narrow each other: the version 1.0.0 picks the first bundle over the newer second, and a
  // creator that no bundle has leaves nothing. An identifier that matches nothing is not made up
  // for by a name that does, as the never.stored row shows.
  const std::pair<BundleCriteria, BundleUnit> cases[] = {
      {{.identifier = "COM.example.app"}, second},
      {{.identifier = "com.example.App", .match = IdentifierMatch::Exact}, first},
      {{.identifier = "COM.example.app", .match = IdentifierMatch::Exact}, {}},
      {{.identifier = "com.example.APP", .match = IdentifierMatch::Exact}, second},
      {{.identifier = "com.example.app", .match = IdentifierMatch::Exact, .options = BundleLookupOption::Placeholders},
       placeholder},
      {{.identifier = "com.example.app", .match = IdentifierMatch::Companion}, watch},
      {{.identifier = "com.example.app", .version = _QDMakeVersionNumber(1, 0, 0)}, first},
      {{.identifier = "com.example.app", .creator = fourCharacterCode("NONE")}, {}},
      {{.identifier = "com.example.app", .bundleClass = QDBundleClass::SystemPlaceholder}, system},
      {{.identifier = "com.example.app", .bundleClass = QDBundleClass::VPNPlugin}, {}},
      {{.identifier = "com.example.app", .options = BundleLookupOption::Placeholders}, placeholder},
      {{.identifier = "com.example.app", .name = "ONE.app"}, first},
      {{.identifier = "com.example.app", .name = ""}, {}},
      {{.identifier = "never.stored", .match = IdentifierMatch::Companion, .name = "One.app"}, {}},
      {{.name = "Second Name"}, second},
      {{}, {}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(find(cases[i].first).value, cases[i].second.value) << i;
}

// A client remembers its answers by identifier. Asked again, in any order, each question has the answer that the
// search gives: for several bundles of one identifier, in other spellings, for other classes, placeholders and
// matches that share the identifier's slots; and a later snapshot has none of the earlier one's answers.
TEST_F(BundleLookup, AClientAnswersFromMemoryAsTheSearchDoes) {
  // Five bundles that compete for one identifier by spelling, version, placeholder flag, class and
  // companion.
  add(application("One.app", "com.example.App", 1));
  add(application("Two.app", "com.example.APP", 2));
  add(application("Three.app", "com.example.app", 3, BundleFlag::Placeholder));
  QDBundleData record = application("Four.app", "com.example.app", 4);
  record._clas = QDBundleClass::SystemPlaceholder;
  add(record);
  record = application("Watch.app", "com.example.watch", 5);
  record.companionAppID = string("com.example.app");
  add(record);

  // Six spellings, three matches, three classes and two options make 108 questions, many of which
  // differ in just one part of what the client has to tell apart.
  std::vector<BundleCriteria> questions;
  for (const std::string_view spelling : {"com.example.app", "COM.example.app", "com.example.App", "com.example.APP",
                                          "com.example.watch", "com.example.none"}) {
    for (const IdentifierMatch match : {IdentifierMatch::Folded, IdentifierMatch::Exact, IdentifierMatch::Companion}) {
      for (const QDBundleClass bundleClass :
           {QDBundleClass::None, QDBundleClass::Application, QDBundleClass::SystemPlaceholder}) {
        for (const BundleLookupOptions options : {BundleLookupOptions{}, {BundleLookupOption::Placeholders}})
          questions.push_back({.identifier = spelling, .match = match, .bundleClass = bundleClass, .options = options});
      }
    }
  }
  // Gives one number per question, in the order of questions, with 0 for no answer, so two runs
  // can be compared as whole vectors.
  const auto answers = [&](QDContext& asked) {
    std::vector<uint32_t> units;
    for (const BundleCriteria& question : questions)
      units.push_back(_QDBundleFindWithInfo(asked, question).value_or(BundleUnit()).value);
    return units;
  };
  // The fixture has left the server flag off, so these are the search's own answers, the reference
  // for all that follows.
  const std::vector<uint32_t> searched = answers(context);
  std::set<uint32_t> found(searched.begin(), searched.end());
  // Zero stands for no answer and is not a bundle. If some bundle were the answer to no question,
  // matching vectors would say nothing about it.
  found.erase(0);
  ASSERT_EQ(found.size(), 5u) << "each bundle is the answer to some question";

  // The destructor puts the flag back when the test's scope ends. The flag outlives the fixture,
  // so leaving it set would carry over into other tests.
  const struct AsClient {
    AsClient() { _QDDefaults::sharedInstance().setHasServer(true); }
    ~AsClient() { _QDDefaults::sharedInstance().setHasServer(false); }
  } asClient;
  // The first run fills the table and the second meets what the first left there, including
  // entries that later questions replaced.
  EXPECT_EQ(answers(context), searched);
  EXPECT_EQ(answers(context), searched);
  // Turning the order round changes which question last wrote a shared slot. The answers are
  // turned back before the comparison, and the questions afterwards, since both are matched by
  // position.
  std::ranges::reverse(questions);
  std::vector<uint32_t> reversed = answers(context);
  std::ranges::reverse(reversed);
  EXPECT_EQ(reversed, searched);
  std::ranges::reverse(questions);
  // The table is keyed by the identifier and a byte for the kind of question. Trying all 256
  // values spares the test from knowing how that byte is put together.
  const auto remembered = [&](QDDatabase& in, std::string_view identifier) {
    for (int kind = 0; kind < 256; ++kind) {
      if (in.cache().bundlesByIdentifier.holds(identifier, uint8_t(kind))) return true;
    }
    return false;
  };
  EXPECT_TRUE(remembered(db, "com.example.App"));
  // A question without an answer leaves no entry behind, so this identifier is searched for again
  // each time.
  EXPECT_FALSE(remembered(db, "com.example.none"));

  // Spellings whose slots hold the answers for other spellings.
  const std::string_view lower = "com.example.app";
  int sharing = 0;
  // Each bit of variant puts the letter at its position in upper case: 5 has bits 0 and 2 set and
  // gives CoM.example.app. The 15 characters allow 32768 variants, and the loop stops early once
  // 20 of them have been found in the table.
  for (uint32_t variant = 0; sharing < 20 && variant < 1u << lower.size(); ++variant) {
    std::string spelling(lower);
    for (size_t i = 0; i < spelling.size(); ++i)
      if (variant >> i & 1) spelling[i] = char(std::toupper(spelling[i]));
    if (!remembered(db, spelling)) continue;
    ++sharing;
    // Taken by value, because the spelling is replaced here while questions must stay as it is.
    for (BundleCriteria question : questions) {
      question.identifier = spelling;
      const BundleUnit answer = _QDBundleFindWithInfo(context, question).value_or(BundleUnit());
      // The client has answered by now; with the flag off, the same question goes to the search
      // for comparison. It must be on again before the next question, or that one would not test
      // the client.
      _QDDefaults::sharedInstance().setHasServer(false);
      EXPECT_EQ(answer, _QDBundleFindWithInfo(context, question).value_or(BundleUnit())) << spelling;
      _QDDefaults::sharedInstance().setHasServer(true);
    }
  }
  // The loop can also end by running out of variants. Without this check it could pass having
  // compared few spellings or none.
  EXPECT_EQ(sharing, 20);

  // As the daemon hands a client its next snapshot, with a newer bundle of that identifier. The client never changes
  // its own snapshot; here the test does so only to make the next one.
  _QDDefaults::sharedInstance().setHasServer(false);
  // Version 9 beats the earlier bundles of this identifier, so an answer carried over from the old
  // snapshot would differ from the right one.
  const BundleUnit newer = add(application("Five.app", "com.example.app", 9));
  QDContext next(must(_QDDatabaseCreateCopy(db)));
  _QDDefaults::sharedInstance().setHasServer(true);
  // The copy starts with an empty table. Units remembered for the old snapshot would otherwise
  // hide the newer bundle.
  EXPECT_FALSE(remembered(next.db(), "com.example.App"));
  // The first pass fills the new snapshot's table and the second asks with it filled.
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(_QDBundleFindWithInfo(next, {.identifier = "COM.EXAMPLE.APP"}).value_or(BundleUnit()), newer);
    EXPECT_EQ(_QDBundleFindWithInfo(next, {.identifier = "com.example.app",
                                           .match = IdentifierMatch::Exact,
                                           .bundleClass = QDBundleClass::Application})
                  .value_or(BundleUnit()),
              newer);
  }
}

// One pass for both kinds finds what a search for each kind finds: the best of several placeholders and of several
// others (whichever comes first among the bound records), in each spelling, match and class, in the daemon and in a
// client that remembers its answers.
TEST_F(BundleLookup, BothKindsAtOnceAsEachAlone) {
  add(application("Three.app", "com.example.app", 3, BundleFlag::Placeholder));
  add(application("One.app", "com.example.app", 1));
  add(application("Seven.app", "com.example.app", 7, BundleFlag::Placeholder));
  add(application("Two.app", "com.example.app", 2));
  // Version 8 under another spelling separates the two matches: a folded question for
  // com.example.app gives this bundle as the best non-placeholder, while an exact one gives
  // Two.app with version 2.
  add(application("Upper.app", "com.example.App", 8));
  QDBundleData record = application("Four.app", "com.example.app", 4);
  record._clas = QDBundleClass::SystemPlaceholder;
  add(record);
  // Has both the placeholder flag and the system placeholder class. The two are independent, so
  // when that class is asked for, this bundle answers for placeholders and Four.app for the
  // others.
  record = application("Five.app", "com.example.app", 5, BundleFlag::Placeholder);
  record._clas = QDBundleClass::SystemPlaceholder;
  add(record);

  const auto expectSameAnswers = [&](bool isClient) {
    _QDDefaults::sharedInstance().setHasServer(isClient);
    std::set<uint32_t> found;
    for (const std::string_view spelling :
         {"com.example.app", "com.example.App", "COM.example.app", "com.example.none"}) {
      for (const IdentifierMatch match : {IdentifierMatch::Folded, IdentifierMatch::Exact}) {
        for (const QDBundleClass bundleClass :
             {QDBundleClass::None, QDBundleClass::Application, QDBundleClass::SystemPlaceholder}) {
          BundleCriteria question{.identifier = spelling, .match = match, .bundleClass = bundleClass};
          // Asked with the Placeholders option unset; the one call must give the answers for both
          // settings, which the two searches below then ask for one at a time.
          const BundlesOfBothKinds both = _QDBundleFindOfBothKinds(context, question);
          question.options.set(BundleLookupOption::Placeholders, true);
          EXPECT_EQ(both.placeholder, find(question)) << spelling << " " << int(match) << " " << int(bundleClass);
          question.options.set(BundleLookupOption::Placeholders, false);
          EXPECT_EQ(both.other, find(question)) << spelling << " " << int(match) << " " << int(bundleClass);
          found.insert({both.placeholder.value, both.other.value});
        }
      }
    }
    // Seven bundles are registered but two cannot win: Three.app loses to Seven.app and One.app to
    // Two.app, each pair alike in spelling, class and kind. The other five must each turn up, or a
    // case went untested.
    found.erase(0);
    EXPECT_EQ(found.size(), 5u) << "the best of each kind of each class and spelling";
  };
  expectSameAnswers(false);
  expectSameAnswers(true);
  // The lambda leaves the flag as its last call set it, so it is cleared here for the tests that
  // follow.
  _QDDefaults::sharedInstance().setHasServer(false);
}

// A client's table keeps where a record and its identifier's string lie. Whatever a slot holds that this question's
// fingerprint finds (another identifier's answer, a pair of words from two answers, a place that holds something else
// or nothing), and whatever the record at the place now says, the answer, and the record given with it, are the ones
// that the search gives.
TEST_F(BundleLookup, AClientTrustsNoPlaceItRemembers) {
  // Two bundles of the same shape, so that the places of a are well-formed but wrong answers to
  // the question about b.
  const BundleUnit a = add(application("A.app", "com.example.a"));
  const BundleUnit b = add(application("B.app", "com.example.b"));
  const BundleCriteria question{
      .identifier = "com.example.b", .match = IdentifierMatch::Exact, .bundleClass = QDBundleClass::Application};
  const auto placeOf = [&](BundleUnit unit) { return TWStoreGetUnitPlace(db.store(), db.schema().bundleTable, unit); };
  const auto stringPlaceOf = [&](BundleUnit unit) {
    return TWStringGetPlace(db.store(), db.schema().strings, _QDBundleGet(db, unit)->exactIdentifier);
  };
  const uint32_t placeA = placeOf(a), placeB = placeOf(b), stringA = stringPlaceOf(a), stringB = stringPlaceOf(b);
  // A place of 0 means that none is given, as in the second row below, so real places must differ
  // from it for the rows to test what they say.
  ASSERT_TRUE(placeA && placeB && stringA && stringB);

  const struct AsClient {
    AsClient() { _QDDefaults::sharedInstance().setHasServer(true); }
    ~AsClient() { _QDDefaults::sharedInstance().setHasServer(false); }
  } asClient;
  RecordPlaceCache& table = db.cache().bundlesByIdentifier;
  // Asking once makes the client store its answer. The loop after it then finds the kind byte
  // under which this question is kept, so that the rows can be planted exactly where the question
  // will look.
  ASSERT_EQ(find(question), b);
  int kind = 0;
  while (kind < 256 && !table.holds(question.identifier, uint8_t(kind))) ++kind;
  ASSERT_LT(kind, 256);

  // Each row is a unit, the place of its record and the place of its identifier's string. Adding 4
  // to a place, or using 0xFFFFFFFC, keeps four-byte alignment, so a check of alignment alone
  // would not turn these rows away.
  const struct {
    RecordPlaceCache::Places places;
    const char* what;
  } cases[] = {
      {{b.value, placeB, stringB}, "its own answer"},
      {{b.value, placeB, 0}, "its own record, with the string left to the store"},
      {{a.value, placeA, stringA}, "another identifier's answer"},
      {{a.value, placeA, stringB}, "another record with this identifier's string"},
      {{b.value, placeB, stringA}, "this record with another identifier's string"},
      {{a.value, placeB, stringB}, "a unit that does not lie at the place"},
      {{b.value, stringB, stringB}, "a string where the record should be"},
      {{b.value, placeB + 4, stringB}, "a place inside the record"},
      {{b.value, placeB, stringB + 4}, "a place inside the string"},
      {{b.value, placeB, placeA}, "a record where the string should be"},
      {{b.value, 0xFFFFFFFC, stringB}, "a place past the image"},
      {{b.value, placeB, 0xFFFFFFFC}, "a string's place past the image"},
  };
  for (const auto& [places, what] : cases) {
    // The lookups below may put the right answer in the slot, so each row starts from an empty
    // table with just its own entry.
    table.clear();
    table.remember(question.identifier, uint8_t(kind), places);
    // This call is the first to meet the planted entry; the two finds after it meet whatever it
    // left. The record is compared by address, so it must be the one in this store and not merely
    // an equal one.
    const FoundBundleRecord withRecord = _QDBundleFindRecordWithInfo(context, question);
    EXPECT_TRUE(withRecord.unit == b && withRecord.record == _QDBundleGet(db, b)) << what << ", with its record";
    EXPECT_EQ(find(question), b) << what;
    EXPECT_EQ(find(question), b) << what << ", asked again";
  }

  // The record at the remembered place no longer has this identifier. A client's snapshot never changes; here the
  // test changes it in place to stand for bytes that say something else.
  table.clear();
  // Puts the true answer for b back in the table, so that the change below makes a genuine entry
  // out of date.
  ASSERT_EQ(find(question), b);
  _QDDefaults::sharedInstance().setHasServer(false);
  must(updateBundle(db, b,
                    [&](QDBundleData& record) { record.exactIdentifier = _QDBundleGet(db, a)->exactIdentifier; }));
  // The update must have left the record where it was. Had it moved, the remembered place would
  // not lead to the changed record and the case would be lost.
  ASSERT_EQ(placeOf(b), placeB);
  const BundleUnit searched = find(question);
  _QDDefaults::sharedInstance().setHasServer(true);
  EXPECT_EQ(find(question), searched);
  // Shows that the search itself no longer gives b, so the comparison above would notice a client
  // that still answered from its old entry.
  EXPECT_NE(searched, b);
}

TEST_F(BundleLookup, ByLocation) {
  const auto at = [&](std::string_view path) {
    return _QDBundleFindWithNode(context, nodeAt(path)).value_or(BundleUnit());
  };
  // Both bundles have the filename Same.app, so the filename alone cannot tell them apart; the
  // directory has to.
  const BundleUnit one = add(application("1/Same.app", "com.example.one"));
  // Stored without its bindings and marked as in the trash, yet a lookup by location must still
  // reach it.
  const BundleUnit unbound =
      must(_QDBundleAdd(db, application("2/Same.app", "com.example.two", 1, BundleFlag::InTrash)));
  putLink("link", scratchPath("1"));
  EXPECT_EQ(at("1/Same.app"), one);
  EXPECT_EQ(at("link/Same.app"), one);
  EXPECT_EQ(at("2/Same.app"), unbound);
  // A folder is there under the same filename, but no record was made for it, so neither of the
  // other two may be given.
  EXPECT_FALSE(at(putDirectory("3/Same.app")));

  const Bytes bookmark = must(nodeAt("2/Same.app").bookmarkData());
  // An empty container accepts any; naming a different one, as in the next check, rules out the
  // same bookmark.
  EXPECT_EQ(_QDBundleFindWithContainerAndAlias(db, {}, bookmark), unbound);
  EXPECT_FALSE(_QDBundleFindWithContainerAndAlias(db, ContainerUnit(container.value + 4), bookmark));

  std::vector<BundleUnit> viable;
  ASSERT_OK(_QDEnumerateViableBundlesOfClass(context, QDBundleClass::Application,
                                             [&](BundleUnit unit, const QDBundleData&) { viable.push_back(unit); }));
  // The trashed, unbound bundle is found by its location but does not count as viable.
  EXPECT_EQ(viable, std::vector{one});

  // The folder is still on disk here, and while it is, the record of an unmounted container is not
  // given for it. Once the folder is removed, the same path finds the record again, though the
  // container is still not mounted.
  setMountState(MountState::NotMounted);
  EXPECT_FAILS(_QDBundleFindWithNode(context, nodeAt("1/Same.app")), Status::NotFound);
  EXPECT_FAILS(_QDBundleCopyOrCheckNode(db, one), Status::VolumeNotMounted);
  must(removeFile(scratchPath("1/Same.app")));
  EXPECT_EQ(at("1/Same.app"), one);
}

TEST_F(BundleLookup, ALibraryItemCannotLieOutsideItsBundle) {
  QDBundleData record = application("A.app", "com.example.a");
  record.libraryPath = string("Library/");
  const BundleUnit unit = add(record);
  const std::string item = putDirectory("A.app/Library/Item.app");
  // Two steps up from A.app/Library/ lead to this folder. It exists, so the failure below comes
  // from the path leaving the bundle and not from a missing folder.
  putDirectory("Other.app");
  EXPECT_EQ(must(_QDBundleCopyOrCheckNode(db, unit, string("Item.app/"))).path(), item);
  EXPECT_FAILS(_QDBundleCopyOrCheckNode(db, unit, string("../../Other.app/")), Status::FileNotFound);
  // With no item named, the node is that of the bundle itself.
  EXPECT_TRUE(must(_QDBundleCopyOrCheckNode(db, unit)).URL().hasDirectoryPath());
}

// Whatever the record says the bundle is, its node has a directory URL exactly when a folder is there.
TEST_F(BundleLookup, ANodeHasADirectoryURLExactlyWhenAFolderIsThere) {
  struct Case {
    std::string_view name;
    bool recordedAsFolder;
    bool isFolder;
  };
  // The four rows pair both values of the record's claim with both states of the disk; the result
  // must follow the disk in each.
  for (const auto& [name, recordedAsFolder, isFolder] :
       {Case{"A.app", true, true}, {"B.app", true, false}, {"C.app", false, true}, {"D.app", false, false}}) {
    QDBundleData record = application(name, "com.example." + std::string(name.substr(0, 1)));
    record._itemFlags.set(ItemFlag::Container, recordedAsFolder);
    // The helper has already made a folder and taken the alias from it, so the file replaces the
    // folder at the same path afterwards.
    if (!isFolder) {
      must(removeFile(scratchPath(name)));
      putFile(name);
    }
    const FSNode node = must(_QDBundleCopyOrCheckNode(db, add(record)));
    EXPECT_EQ(node.path(), scratchPath(name));
    EXPECT_EQ(node.URL().hasDirectoryPath(), isFolder) << name;
    EXPECT_EQ(node.isDirectory(), isFolder) << name;
  }
}

TEST_F(BundleLookup, OnlyTheDaemonUnregistersAndOnlyWhatHasGone) {
  const BundleUnit gone = add(application("Gone.app", "com.example.gone"));
  const BundleUnit touched = add(application("Touched.app", "com.example.touched"));
  // Makes sure that this bundle counts as changed while its folder is still there. Otherwise its
  // survival below would not show that a change alone is no reason to unregister.
  ASSERT_TRUE(_QDNodeHasChanged(nodeAt("Touched.app"), *_QDBundleGet(db, touched)));
  must(removeFile(scratchPath("Gone.app")));
  EXPECT_FAILS(_QDBundleCopyOrCheckNode(db, gone, {}, CheckNode::Yes), Status::FileNotFound);
  // Outside the daemon the record stays and is still found, even after a check has reported that
  // its folder is missing.
  EXPECT_EQ(find({.identifier = "com.example.gone"}), gone);

  becomeDaemon();
  // This lookup must come before the record checks: it is what notices the missing folder and
  // leads to the record's removal, which the writer in daemonHasRecord then waits for.
  EXPECT_FALSE(daemonFinds("com.example.gone"));
  EXPECT_TRUE(daemonFinds("com.example.touched"));
  EXPECT_FALSE(daemonHasRecord(gone));
  EXPECT_TRUE(daemonHasRecord(touched));
}

TEST_F(BundleLookup, ABundleThatIsBackBeforeTheBarrierRunsStays) {
  const BundleUnit unit = add(application("A.app", "com.example.a"));
  must(removeFile(scratchPath("A.app")));
  becomeDaemon();
  // The outer reader holds back the barrier that the lookup inside it posts. The folder is thus
  // back before the barrier can run, and the barrier has to look at the disk again instead of
  // relying on what the lookup saw.
  asDatabaseReader([&] {
    EXPECT_FALSE(daemonFinds("com.example.a"));
    putDirectory("A.app");
  });
  EXPECT_TRUE(daemonHasRecord(unit));
  // The earlier miss leaves no trace: with its folder back, the bundle is found as before.
  EXPECT_TRUE(daemonFinds("com.example.a"));
}

}  // namespace
}  // namespace quodra::test
