/*
 * Checks typed lookups in a property list joined from several parts and in a fixed set of cached
 * bundle values, including what becomes of values of the wrong kind.
 */
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Workspace/PropertyLists/LazyPropertyList.h>
#include <quodra/Workspace/PropertyLists/QDBundleInfoCachedValues.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

using List = _QDLazyPropertyList;

TEST(LazyPropertyList, SeveralKindsAnswerAsOneBeforeAndAfterCoding) {
  const SharedLazyPropertyList original = List::lazyPropertyListWithLazyPropertyLists({
      List::lazyPropertyListWithPropertyListData(copyBytes(asBytes("no property list"))),
      List::lazyPropertyListWithPropertyListData(must(_QDPlistCompact({{"k", 1}, {"list", Array{"a", 2, "b"}}}))),
      List::lazyPropertyListWithPropertyList({{"k", 2}, {"table", Dictionary{{"a", "x"}, {"b", 1}}}}),
  });
  for (const SharedLazyPropertyList& list : {original, must(roundTrip(original))}) {
    // Looking up one key takes the first part that has it, so "k" is 1 from the second part. The
    // first part, whose data is no property list, is passed over without an error.
    EXPECT_EQ(list->objectForPropertyListKey("k"), 1);
    // Merging the parts goes the other way: the last part's 2 replaces the 1.
    EXPECT_EQ(list->propertyList()["k"], 2);
    // The last kind filters the elements, so 2 is dropped and the strings keep their order.
    EXPECT_EQ(list->objectForPropertyListKey("list", Value::Kind::Array, Value::Kind::String), Array({"a", "b"}));
    EXPECT_EQ(list->objectForPropertyListKey("table", ValueKinds::any(), ValueKinds::numbers()),
              Dictionary({{"b", 1}}));
    EXPECT_FALSE(list->objectForPropertyListKey("list", Value::Kind::Dictionary).exists());
    EXPECT_EQ(list->objectsForPropertyListKeys(std::vector<std::string>{"k", "none"}), Dictionary({{"k", 1}}));
  }
  EXPECT_FAILS(roundTrip(List::lazyPropertyListWithPropertyList({{"k", URL::file("/")}})), PlatformError::CoderCorrupt);
}

TEST(BundleInfoCachedValues, AnswerWholeValuesAndReportAKeyThatWasNotRequested) {
  const QDBundleInfoCachedValues values(std::vector<std::string>{"yes", "mixed", "missing"},
                                        {{"yes", "YES"}, {"mixed", Array{"a", 1}}});
  const LogCapture log;
  EXPECT_TRUE(values.boolForKey("yes"));
  EXPECT_FALSE(values.numberForKey("yes").exists());
  EXPECT_EQ(values.arrayForKey("mixed").value().size(), 2u);
  // One element of the wrong kind refuses the whole array here, where the joined list above drops
  // just that element.
  EXPECT_FALSE(values.arrayForKey("mixed", Value::Kind::String));
  EXPECT_FALSE(values.stringForKey("missing"));
  // A requested key that has no value stays silent; an unrequested one is logged.
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(values.stringForKey("other"));
  EXPECT_TRUE(log.contains("value for key='other' not requested to be cached"));
}

}  // namespace
}  // namespace quodra::test
