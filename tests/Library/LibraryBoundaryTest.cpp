// A program that links the shared library, as a user's program does, and the library agree on what an object is: its
// type, for casts and typeid, and its class for the coder, which admits an object by the class that the program names.
#include <typeinfo>

#include <quodra/Type/TypeQuery.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>
#include <tests/Support/RoundTrip.h>
#include <tests/Support/Testing.h>

namespace quodra::test {
namespace {

TEST(LibraryBoundary, AnObjectHasOneTypeAndOneClassOnBothSides) {
  const SharedQuery made = QDPlugInQuery::pluginQueryWithIdentifier("com.example.widget");
  const SharedQuery decoded[] = {must(roundTripAs<std::shared_ptr<QDPlugInQuery>>(made)), must(roundTrip(made))};
  for (const SharedQuery& query : decoded) {
    ASSERT_NE(query, nullptr);
    EXPECT_TRUE(made->isEqual(*query));
    EXPECT_EQ(made->hash(), query->hash());
    const auto& decodedObject = *query;
    const auto& madeObject = *made;
    EXPECT_EQ(typeid(decodedObject), typeid(madeObject));
    EXPECT_NE(std::dynamic_pointer_cast<const QDPlugInQuery>(query), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<const _GXTypeQuery>(query), nullptr);
  }
}

}  // namespace
}  // namespace quodra::test
