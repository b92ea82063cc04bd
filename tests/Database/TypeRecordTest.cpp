/*
 * Checks how type declarations become records, and how searches by identifier, by tag and by
 * conformance use them. Several declarations may share an identifier, but one of them is active,
 * and the searches follow that one as declarations come and go. The fixture brings its own empty
 * database, which add() and declare() fill; the tests then ask the same questions before and after
 * a change. Two limits of the conformance search are covered as well: how deep it goes, and that
 * it ends when types conform to each other in circles.
 */
#include <quodra/Database/Records/LibraryDelegate.h>
#include <quodra/Database/SchemaCache.h>
#include <tests/Database/SampleDatabase.h>

namespace quodra::test {
namespace {

class TypeRecords : public testing::Test, protected SampleDatabase {
 protected:
  // Keeps the Result, for tests of refused declarations and of declarations with keys that
  // declare() doesn't take.
  Result<TypeUnit> add(const Dictionary& declaration, Flags<TypeFlag> flags = {}) {
    return _GXTypeAddWithDeclarationDictionary(db, declaration, flags, {});
  }
  TypeUnit typeOfExtension(std::string_view extension, TypeUnit conformingTo = {}) const {
    // The tag class is spelled with capitals on purpose: its name is matched without regard to
    // case. A null conformingTo sets no condition.
    return _GXTypeGetActiveIdentifierForTag(db, "Public.Filename-Extension", extension, conformingTo).unit;
  }
};

TEST_F(TypeRecords, DeclarationIsReadWholeAndRemovedWhole) {
  const TypeUnit unit = must(add(
      {
          {kGXTypeIdentifierKey, "Public.Sample"},
          {kGXTypeDescriptionKey, "Sample text"},
          {kGXTypeVersionKey, -3},
          {kGXTypeIsWildcardKey, true},
          {kGXTypeIconFilesKey, Array{"icon-1", 5, "2", "3", "4", "5", "6", "7", "icon-8", "icon-9"}},
          {kGXKernelModuleIdentifierKey, "module"},
          {kGXTypeReferenceURLKey, "https://example.com/"},
          {kQDBundleLibraryDelegateKey, "Delegate"},
          {kRBBundleIdentifierKey, "COM.zorvel.x"},
          {kGXTypeConformsToKey, "Public.Text"},
          {kGXTypeTagSpecificationKey, Dictionary{{kGXTagClassFilenameExtension, Array{"SAMPLE", 1, ""}},
                                                  {kGXTagClassMIMEType, "text/sample"},
                                                  {kGXTagClassDeviceModelCode, "Model1"},
                                                  {"public.url-scheme", "never"}}},
      },
      TypeFlag::Core));
  // Of the ten icon entries, the number is skipped and the first eight strings are kept, so icon-9
  // is dropped. Likewise only "SAMPLE" is left of the three extensions, in lower case. The model
  // code isn't among the printed tags, although the search below finds it.
  EXPECT_EQ(printed([&](FILE* out) { _GXTypeDisplay(out, context, unit, *_GXTypeGet(db, unit)); }),
            format("\ttype\tid:            %u\n", unit.value) +
                "\t\tgxi:           public.sample\n"
                "\t\tdescription:   Sample text\n"
                "\t\tflags:         imported  active  public  core  zorvel-internal  untrusted  module-icon  "
                "has-version  is-wildcard  \n"
                "\t\ticon:          icon-1, 2, 3, 4, 5, 6, 7, icon-8\n"
                "\t\tdelegate:      Delegate\n"
                "\t\tconforms to:   public.text\n"
                "\t\ttags:          .sample, text/sample\n");
  EXPECT_EQ(_GXTypeGet(db, unit)->version, -3);
  EXPECT_EQ(typeOfExtension("Sample"), unit);
  EXPECT_FALSE(typeOfExtension("never seen"));
  // Model codes keep their case, unlike extensions: "Model1" is found and "model1" is not.
  EXPECT_TRUE(_GXTypeGetActiveIdentifierForTag(db, kGXTagClassDeviceModelCode, "Model1"));
  EXPECT_FALSE(_GXTypeGetActiveIdentifierForTag(db, kGXTagClassDeviceModelCode, "model1"));

  const uint32_t tagClassCount = 5;
  ASSERT_OK(_GXTypeRemove(db, unit));
  // Removing the type must release every string and the binding list that its declaration brought
  // in. Five units of string data are left, and a string still held by the removed type would
  // raise that count.
  EXPECT_EQ(TWStoreGetUnitCount(db.store(), db.schema().strings.dataTable), tagClassCount);
  EXPECT_EQ(TWStoreGetUnitCount(db.store(), db.schema().bindingListTable), 0u);
}

TEST_F(TypeRecords, OddDeclarations) {
  // In turn: no identifier, one that isn't a string, one that ends in its dot, one without a dot,
  // and one that starts with "dyn.".
  for (const Value& identifier : Array{Value(), 7, "public.", "nodot", "dyn.abc"}) {
    EXPECT_FAILS(add({{kGXTypeIdentifierKey, identifier}}), Status::BadRecord) << identifier;
  }
  // A declaration that isn't a dictionary is no failure, unlike a dictionary with a bad
  // identifier: the call succeeds and gives a null unit.
  EXPECT_FALSE(must(_GXTypeAddWithDeclarationDictionary(db, "text", {}, {})));

  Array parents;
  for (int index = 0; index < 1100; ++index) parents.emplace_back(format("a.parent%d", index));
  EXPECT_FAILS(add({{kGXTypeIdentifierKey, "a.crowded"}, {kGXTypeConformsToKey, parents}}), Status::BadRecord);
  // The refusal comes after strings may have been created for the identifier and the parents, so
  // it has to take them back.
  EXPECT_FALSE(isStored("a.crowded") || isStored("a.parent0"));

  const GXTypeData* bare = _GXTypeGet(db, must(add({{kGXTypeIdentifierKey, "a.bare"},
                                                    {kGXTypeIsWildcardKey, true},
                                                    {kGXTypeIconFilesKey, Array{}},
                                                    {kGXTypeIconFileKey, "icon"}})));
  // The wildcard key has no effect on this declaration, though it had on the core type
  // public.sample above; Active is the only flag.
  EXPECT_EQ(bare->flags, TypeFlag::Active);
  // The icon list wins over the single icon even when it is empty, so "icon" isn't used.
  EXPECT_FALSE(bare->iconFiles[0]);
}

TEST_F(TypeRecords, BestDeclarationIsActiveAndHandsOverWhenRemoved) {
  const TypeUnit image = declare("a.image");
  // Names public.data before any type declares it. The link is by identifier, so the child follows
  // whichever declaration of public.data is active at the time.
  const TypeUnit child = declare("a.child", {"public.data"});
  EXPECT_FALSE(_GXTypeGetTypeData(db));
  const TypeUnit exported = declare("public.data", {}, "exp", TypeFlag::Exported);
  EXPECT_EQ(_GXTypeGetTypeData(db), exported);
  EXPECT_FALSE(_GXTypeConformsTo(db, child, image));

  const TypeUnit trusted = declare("public.data", {"a.image"}, "tru", TypeFlag::Trusted);
  const TypeUnit core = declare("public.data", {}, "cor", TypeFlag::Core);
  // Trusted wins over exported, and the core declaration doesn't displace it although it came
  // last.
  EXPECT_EQ(_GXTypeGetTypeData(db), trusted);
  EXPECT_TRUE(_GXTypeConformsTo(db, child, image));
  EXPECT_EQ(typeOfExtension("tru", image), trusted);
  // The first is null because public.data doesn't conform to its own child. The other two tags
  // belong to declarations that aren't active, and such tags aren't found.
  EXPECT_FALSE(typeOfExtension("tru", child) || typeOfExtension("exp") || typeOfExtension("cor"));

  ASSERT_OK(_GXTypeRemove(db, trusted));
  // The exported declaration takes over, not the core one. Its tag can be found again, while the
  // tag of the removed one and its conformance to a.image are gone.
  EXPECT_EQ(_GXTypeGetTypeData(db), exported);
  EXPECT_EQ(typeOfExtension("exp"), exported);
  EXPECT_FALSE(typeOfExtension("tru") || _GXTypeConformsTo(db, child, image));
  EXPECT_OK(_GXTypeRemove(db, core));
  EXPECT_OK(_GXTypeRemove(db, exported));
  EXPECT_FALSE(_GXTypeGetTypeData(db));
}

// Whatever the spelling, the remembered type is the one that the search finds, also after the types have changed and
// when another identifier had the slot.
TEST_F(TypeRecords, TypesFoundByIdentifierAreRememberedUntilTheTypesChange) {
  // Asks the cache first and then the full search, and requires the same answer from both, so each
  // use below is also a comparison.
  const auto found = [&](std::string_view identifier) {
    const TypeUnit remembered = rememberedActiveType(db, identifier);
    EXPECT_EQ(remembered, _GXGetActiveTypeForRBStringIdentifier(db, identifier).unit) << identifier;
    return remembered;
  };
  const TypeUnit exported = declare("a.doc", {}, {}, TypeFlag::Exported);
  for (const std::string_view spelling : {"a.doc", "A.Doc", "a.DOC", "a.doc"}) EXPECT_EQ(found(spelling), exported);
  // Asked twice, a.missing also covers the lookup that follows a miss. Each operand is expected to
  // be null, so || goes on to the last one.
  EXPECT_FALSE(found("a.doc.") || found("a.missing") || found("a.missing") || found(""));

  const TypeUnit trusted = declare("a.doc", {}, {}, TypeFlag::Trusted);
  // The exported type was the remembered answer until now. Declaring or removing a type must put
  // an end to it, or the old unit would come back here and after each removal below.
  EXPECT_EQ(found("A.DOC"), trusted);
  ASSERT_OK(_GXTypeRemove(db, trusted));
  EXPECT_EQ(found("A.DOC"), exported);
  ASSERT_OK(_GXTypeRemove(db, exported));
  EXPECT_FALSE(found("A.DOC"));

  const TypeUnit first = declare("a.first");
  EXPECT_EQ(found("a.first"), first);
  std::string neighbour;
  for (int index = 0; neighbour.empty() && index < 1'000'000; ++index) {
    const std::string candidate = format("a.neighbour%d", index);
    // The predicate accepts any entry, so a hit says only that the candidate falls on a slot in
    // use, not that the cache knows it. This finds an identifier that shares a slot.
    if (db.cache().typesByIdentifier.find(candidate, 0, [](StringRef) { return true; })) neighbour = candidate;
  }
  ASSERT_FALSE(neighbour.empty());
  // Not declared yet, so the answer must be null and not the type that holds the slot.
  EXPECT_FALSE(found(neighbour));
  const TypeUnit second = declare(neighbour);
  EXPECT_EQ(found("a.first"), first);
  EXPECT_EQ(found(neighbour), second);
  // Both names compete for one slot, so asking for them in turn makes sure that an entry for one
  // is never given out for the other.
  EXPECT_EQ(found("a.first"), first);
}

TEST_F(TypeRecords, SearchesReachSixteenLevelsByTheShortestPath) {
  std::vector<TypeUnit> chain;
  // Each type conforms to the next, so a.l0 is 16 steps from a.l16 and 17 from a.l17. The last one
  // names a.l20, which is never declared.
  for (int level = 0; level < 20; ++level)
    chain.push_back(declare(format("a.l%d", level), {format("a.l%d", level + 1)}));
  EXPECT_TRUE(_GXTypeConformsTo(db, chain[0], chain[16]));
  EXPECT_FALSE(_GXTypeConformsTo(db, chain[0], chain[17]));
  const auto is = [&](TypeUnit wanted) { return [wanted](FoundType type) { return type.unit == wanted; }; };
  // The limit is the same in the other direction: from a.l19 down to a.l3 is 16 steps, and to a.l2
  // it is 17.
  EXPECT_EQ(_GXTypeSearchConformingTypes(db, chain[19], is(chain[3])).unit, chain[3]);
  EXPECT_FALSE(_GXTypeSearchConformingTypes(db, chain[19], is(chain[2])));

  // The long way comes to level 15 first, too deep to see beyond it.
  const TypeUnit shortcut = declare("a.shortcut", {"a.l0", "a.l15"});
  // By a.l0, a.l15 is 16 steps away and the search ends there. By the direct parent it is 1 step
  // away and a.l19 is 5, so a type reached again by a shorter path must be searched again.
  EXPECT_TRUE(_GXTypeConformsTo(db, shortcut, chain[19]));
  int visits = 0;
  _GXTypeSearchConformsToTypes(db, shortcut, [&](FoundType type) {
    visits += type.unit == chain[15];
    return false;
  });
  // Once at the end of the long way and once as a direct parent. The visitor returns false to keep
  // the search going.
  EXPECT_EQ(visits, 2);
}

TEST_F(TypeRecords, TypesThatAllConformToEachOtherDoNotHang) {
  std::vector<std::string> names;
  for (int index = 0; index < 40; ++index) names.push_back(format("a.knot%d", index));
  TypeUnit knot;
  // Each of the 40 types names all 40, itself included. Following every path down to 16 levels
  // would take some 40 to the power of 16 steps, so the search must not repeat a type without
  // need.
  for (const std::string& name : names) knot = declare(name, names);
  // Nothing leads to a.apart, so the search can't stop early and has to run to its end.
  EXPECT_FALSE(_GXTypeConformsTo(db, knot, declare("a.apart")));
  EXPECT_EQ(_GXTypeCopyPedigreeInternal(db, knot), Pedigree(names.begin(), names.end()));
}

}  // namespace
}  // namespace quodra::test
