#include <quodra/Base/Bundles/IconDictionary.h>
#include <quodra/Base/DictionaryValues.h>
#include <quodra/Base/IdentityError.h>
#include <quodra/Platform/Values/URL.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(DictionaryValues, LenientBooleans) {
  for (const Value& value : Array{true, -1, 1.5, "YES", "1", "nope", "0.0"}) {
    EXPECT_TRUE(_QDGetBooleanFromRBType(value)) << value;
  }
  for (const Value& value : Array{Value(), false, 0, 0.5, "", "no", "False", "0", "00", Array{true}}) {
    EXPECT_FALSE(_QDGetBooleanFromRBType(value)) << value;
  }
}

TEST(DictionaryValues, StrictReadersTakeOnlyExactValues) {
  const std::pair<Value, int> cases[] = {
      {-5, -5}, {2.0, 2}, {2.5, 9}, {true, 9}, {"1", 9}, {int64_t{1} << 32, 9}, {UINT64_MAX, 9}, {Value(), 9},
  };
  for (const auto& [value, number] : cases) {
    EXPECT_EQ(RBDictionaryGetValueAsInt({{"k", value}}, "k", 9), number) << value;
    EXPECT_EQ(RBDictionaryGetValueAsLong({{"k", value}}, "k", 9), number) << value;  // 32 bits as well
  }
  EXPECT_EQ(RBDictionaryGetValueAsDouble({{"k", 3}}, "k", 9), 3);
  EXPECT_EQ(RBDictionaryGetValueAsDouble({{"k", (int64_t{1} << 53) + 1}}, "k", 9), 9);
  EXPECT_FALSE(RBDictionaryGetValueAsBool({{"k", 1}}, "k", false));
  EXPECT_FALSE(RBDictionaryGetValueAsBool({{"k", false}}, "k", true));
}

TEST(DictionaryValues, MergingKeepsOrReplacesTheFirstsValues) {
  const Dictionary first{{"a", 1}, {"b", 2}};
  const Dictionary second{{"b", 3}, {"c", 4}};
  EXPECT_EQ(RBDictionaryCreateMergedDictionary(&first, &second, false), (Dictionary{{"a", 1}, {"b", 2}, {"c", 4}}));
  EXPECT_EQ(RBDictionaryCreateMergedDictionary(&first, &second, true), (Dictionary{{"a", 1}, {"b", 3}, {"c", 4}}));
  EXPECT_EQ(RBDictionaryCreateMergedDictionary(nullptr, &second, false), second);
  EXPECT_EQ(RBDictionaryCreateMergedDictionary(&first, nullptr, true), first);
  EXPECT_EQ(RBDictionaryCreateMergedDictionary(nullptr, nullptr, true), std::nullopt);
}

TEST(DictionaryValues, LaunchOptionsMayAlsoHoldURLsAndNull) {
  const Value options = Dictionary{{"k", Array{1, URL::file("/a"), Value::null()}}};
  EXPECT_TRUE(_QDGetWendleOptionsDictionaryClasses().admits(options));
  EXPECT_FALSE(XHYGetPropertyListClasses().admits(options));
  EXPECT_FALSE(_QDGetWendleOptionsDictionaryClasses().admits(Array{options, Value::set({1})}));
}

TEST(IconDictionary, PrimaryIconName) {
  const std::tuple<Value, bool, std::optional<std::string>> cases[] = {
      {"Plain", true, "Plain"},
      {Dictionary{{"RBBundleIconName", "Named"}}, true, "Named"},
      {Dictionary{{"RBBundleIconName", 7}}, true, std::nullopt},
      {Dictionary{{"RBBundleIconFiles", Array{"a.png"}}}, false, std::nullopt},
      {7, false, std::nullopt},
  };
  for (const auto& [primary, supported, name] : cases) {
    const Dictionary icons{{"RBBundlePrimaryIcon", primary}};
    EXPECT_EQ(_QDIconDictionarySupportsAssetCatalogs(icons), supported) << primary;
    EXPECT_EQ(_QDIconDictionaryGetPrimaryIconName(icons), name) << primary;
  }
}

TEST(IdentityError, AddsTextsAndLocationWithoutReplacing) {
  const Error error = _RBErrorCreateTWIdentityErrorWithInfo(
      -115, {.description = "Text", .userInfo = {{"file", "given"}}}, nullptr, "a", 7);
  EXPECT_EQ(error, Error(kTWIdentityErrorDomain, -115));
  EXPECT_EQ(error.userInfo(),
            (Dictionary{{HYLocalizedDescriptionKey, "Text"}, {"function", "-"}, {"file", "given"}, {"line", 7}}));
}

}  // namespace
}  // namespace quodra
