/*
 * Checks how a model code and an enclosure colour lead to a type identifier, with a small table in
 * place of the declared types. Given values are tried first, and the device's own facts fill in
 * when they are absent.
 */
#include <quodra/Base/TypeIdentifiers/DeviceModel.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

const auto declaredType = [](std::string_view tag) {
  return Dictionary{{"W", "family"}, {"W12", "model"}, {"W1@ECOLOR=1,2,255", "blue"}}[tag].copyString();
};

TEST(DeviceModel, ColourBeatsALongerPrefix) {
  // The tag with the colour extends the prefix "W1", yet it wins over the longer plain "W12".
  EXPECT_EQ(deviceTypeIdentifier("W123", EnclosureColor{1, 2, 255}, declaredType), "blue");
  EXPECT_EQ(deviceTypeIdentifier("W123", EnclosureColor{0, 0, 0}, declaredType), "model");
  EXPECT_EQ(deviceTypeIdentifier("W9", std::nullopt, declaredType), "family");
  EXPECT_EQ(deviceTypeIdentifier("X", std::nullopt, declaredType), "com.zorvel.device");
}

TEST(DeviceModel, NoModelCodeMeansThisDevice) {
  // The colour fact holds one byte per component: 0x0102FF is 1, 2, 255.
  const Dictionary facts{{kHardwareModelFact, "X1"}, {kProductTypeFact, "W12"}, {kEnclosureColorFact, 0x0102FF}};
  ASSERT_OK(writePropertyListFile(devicePath(kDeviceFactsPath), facts, PropertyListFormat::Binary));
  EXPECT_EQ(deviceTypeIdentifier(std::nullopt, std::nullopt, declaredType), "blue");
  // A colour that is given, even a default one, replaces the device's own, so the blue tag no
  // longer matches.
  EXPECT_EQ(deviceTypeIdentifier(std::nullopt, EnclosureColor{}, declaredType), "model");
  EXPECT_EQ(deviceTypeIdentifier(std::nullopt, std::nullopt, [](auto) { return std::nullopt; }), "com.zorvel.watch");
}

}  // namespace
}  // namespace quodra
