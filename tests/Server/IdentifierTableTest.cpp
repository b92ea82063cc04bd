/*
 * Loads a vendor's applications from a property list, edits them and writes them back, to check
 * that order is kept and that duplicates and entries that are not strings are dropped.
 */
#include <quodra/Server/Identifiers/IdentifierTable.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

TEST(IdentifierTable, KeepsEachApplicationOnceInTheOrderItCame) {
  const Dictionary stored{
      {"QDVendors", Dictionary{{"V", Dictionary{{"QDApplications", Array{"b", "a", "b", 3, "c"}}}}}}};
  IdentifierTable table = IdentifierTable::fromPropertyList(stored);
  IdentifierTable::Applications& applications = table.vendors["V"].applications;
  // Loaded as b, a, c. Then g is appended, a is removed, and a comes back at the end: b, c, g, a.
  EXPECT_FALSE(applications.add("a"));
  EXPECT_TRUE(applications.add("g"));
  applications.remove("a");
  applications.remove("x");
  EXPECT_FALSE(applications.contains("a"));
  EXPECT_TRUE(applications.add("a"));
  EXPECT_EQ(table.propertyList()["QDVendors"]["V"]["QDApplications"], Value(Array{"b", "c", "g", "a"}));
}

}  // namespace
}  // namespace quodra::test
