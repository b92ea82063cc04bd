/*
 * Pins how version text is parsed, printed, packed into 64 bits and compared, and that the
 * system's version comes from the device facts.
 */
#include <quodra/Base/Text/VersionNumber.h>
#include <quodra/Platform/Device/DeviceFacts.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>
#include <tests/Support/Testing.h>

namespace quodra {
namespace {

TEST(VersionNumber, ParsesAndPrints) {
  // Parsing skips leading text and stops at what does not continue the number. Parts beyond 22, 21
  // and 21 bits are held at their largest value, so 2^64 + 1 gives 4194303 instead of wrapping to
  // 1. "é" and 253 spaces make 254 characters, which leaves room for two digits of "123".
  const std::string cases[][2] = {
      {"10.3.1", "10.3.1"},
      {"v2.0b4", "2.0"},
      {"1.2.3.4", "1.2.3"},
      {"1..2", "1.0"},
      {"0.0.1", "0.0.1"},
      {"abc", "none"},
      {"", "none"},
      {"5000000.5000000.5000000", "4194303.2097151.2097151"},
      {"18446744073709551617", "4194303.0"},
      {"é" + std::string(253, ' ') + "123", "12.0"},  // Only 256 characters are read.
      {std::string(300, ' ') + "1", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_QDVersionNumberCopyStringRepresentation(_QDGetVersionFromString(c[0])).value_or("none"), c[1]) << c[0];
  }
}

TEST(VersionNumber, PackingIsFixedAndOrdersNumerically) {
  EXPECT_EQ(_QDMakeVersionNumber(1, 2, 3), (uint64_t{1} << 42) + (2 << 21) + 3);
  // The upper 16 bits, 0x0102, form the major part 258; the two lower bytes are the other parts.
  EXPECT_EQ(_QDMakeVersionNumberFromVORLVersion(0x01020304), _QDMakeVersionNumber(258, 3, 4));
  EXPECT_EQ(_QDVersionNumberCompare(_QDGetVersionFromString("1.9"), _QDGetVersionFromString("1.10")), -1);
  // The largest major part sets the top bit of the packed number, which a signed comparison would
  // take as negative.
  EXPECT_EQ(_QDVersionNumberCompare(_QDGetVersionFromString("4194303"), _QDGetVersionFromString("2")), 1);
}

TEST(VersionNumber, SystemVersionIsTheDevices) {
  const Dictionary facts{{kProductVersionFact, "7.1.2"}, {kBuildVersionFact, "7B2"}};
  ASSERT_OK(writePropertyListFile(devicePath(kDeviceFactsPath), facts, PropertyListFormat::XML));
  EXPECT_EQ(_QDVersionNumberGetCurrentSystemVersion(), _QDMakeVersionNumber(7, 1, 2));
  EXPECT_EQ(_QDGetCurrentSystemBuildVersionString(), "7B2");
}

}  // namespace
}  // namespace quodra
