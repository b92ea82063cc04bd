#include <endian.h>

#include <quodra/Info/Reading/ExecutableHeaders.h>
#include <quodra/Info/RegistrationKeys.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

constexpr uint32_t kARM = 12, kARM64 = 0x100000C, kPPC = 18, kMagic32 = 0xFEEDFACE, kMagic64 = 0xFEEDFACF;

std::string words(std::initializer_list<uint32_t> values, bool bigEndian = false) {
  std::string bytes;
  for (const uint32_t value : values) bytes += asText(bytesOf(bigEndian ? htobe32(value) : htole32(value)));
  return bytes;
}

std::string uuidCommand(char fill) { return words({0x1B, 24}) + std::string(16, fill); }
std::string sdkCommand(uint32_t major) { return words({kSDKVersionLoadCommand, 12, major << 16 | 0x0201}); }

std::string image(uint32_t type, uint32_t subtype, uint32_t count, const std::string& commands) {
  const bool wide = type == kARM64;
  return words({wide ? kMagic64 : kMagic32, type, subtype, 2, count, static_cast<uint32_t>(commands.size()), 0}) +
         (wide ? words({0}) : "") + commands;
}

// The facts on one line, each UUID by its first digits. The file's size is given as `size`, when not its own.
std::string factsOf(const std::string& contents, std::optional<uint64_t> size = std::nullopt) {
  Dictionary data;
  Array architectures;
  const FileDescriptor file = must(openForReading(putFile("program", contents)));
  if (!_QDParseLoadCommands(file.get(), size.value_or(contents.size()), data, &architectures)) return "unreadable";
  std::string facts = data[dataKeys::kExecutableFormat].copyString().value_or("QDExecutable-").substr(12);
  for (const Value& name : architectures) facts += " " + name.description();
  for (const std::string& uuid : data[dataKeys::kMachOUUIDs].strings()) facts += " " + uuid.substr(0, 4);
  if (const std::string* sdk = data[dataKeys::kExecutableSDKVersion].string()) facts += " " + *sdk;
  return facts;
}

TEST(ExecutableHeaders, TellFormatArchitecturesUUIDsAndSDK) {
  const std::string first = image(kARM, 12, 2, sdkCommand(4) + uuidCommand('\xAA'));
  const std::string second = image(kARM64, 0, 2, uuidCommand('\xBB') + sdkCommand(5));
  const uint32_t secondOffset = 48 + first.size();
  const std::string fat = words({0xCAFEBABE, 2, kARM, 12, 48, 0, 0, kARM64, 0, secondOffset, 0, 0}, true);
  const std::string padding = words({0x99, 9008}) + std::string(9000, 0);

  const std::pair<std::string, const char*> cases[] = {
      {second, "MachOFormat arm64 BBBB 5.2.1"},
      {fat + first + second, "MachOFormat armv7 arm64 AAAA BBBB 4.2.1"},
      {image(kARM, 6, 2, padding + uuidCommand('\xCC')), "MachOFormat armv6 CCCC"},
      {image(kARM, 13, 0, ""), "MachOFormat"},
      {words({kMagic32, kPPC, 0, 2, 2, 36, 0, kSDKVersionLoadCommand, 12, 0x30000, 0x1B, 24, 1, 2, 3, 4}, true),
       "MachOFormat ppc 3.0"},
      {"#!/bin/sh", "#!Format"},
      {"\x4A\x6F\x79\x21" + std::string(40, 0), "RBMFormat ppc"},
      {"\177ELF" + std::string(60, 0), "-"},
      {"0123456789", "unreadable"},

      // Headers that lie.
      {second.substr(0, 40), "MachOFormat arm64"},
      {fat + first, "MachOFormat armv7 arm64 AAAA 4.2.1"},
      {fat, "- armv7 arm64"},
      {words({0xCAFEBABE, 0xFFFFFFFF, kARM, 9, 0xFFFFFFF0, 0, 0, 0}, true), "- armv7"},
      {words({kMagic32, kARM, 9, 2, 1, 0xFFFFFFF0, 0}) + uuidCommand(1), "MachOFormat armv7"},
      {image(kARM, 9, 0xFFFFFFFF, words({0x99, 0}) + uuidCommand(1)), "MachOFormat armv7"},
      {image(kARM, 9, 1, words({0x1B, 12, 0})), "MachOFormat armv7"},
      {image(kARM, 9, 1, words({0x1B, 0xFFFFFFFF, 0, 0, 0, 0})), "MachOFormat armv7"},
      {words({kMagic32, kPPC, 0, 2, 1, 5000, 0, kSDKVersionLoadCommand, 12}, true), "MachOFormat ppc"},
  };
  for (const auto& [contents, facts] : cases) EXPECT_EQ(factsOf(contents), facts);
}

TEST(ExecutableHeaders, AreReadAlsoWhenTheSizeGivenIsZero) {
  const std::string thin = image(kARM64, 0, 2, uuidCommand('\xBB') + sdkCommand(5));
  const std::pair<std::string, const char*> cases[] = {
      {"#!/bin/sh", "#!Format"},
      {"\x4A\x6F\x79\x21", "RBMFormat ppc"},
      {thin, "MachOFormat arm64 BBBB 5.2.1"},
      {words({0xCAFEBABE, 1, kARM64, 0, 28, 0, 0}, true) + thin, "MachOFormat arm64 BBBB 5.2.1"},
      // The header block is read again, beyond the first bytes.
      {image(kARM, 6, 2, words({0x99, 9008}) + std::string(9000, 0) + uuidCommand('\xCC')), "MachOFormat armv6 CCCC"},
      {"0123456789", "unreadable"},
      {"", "unreadable"},
  };
  for (const auto& [contents, facts] : cases) EXPECT_EQ(factsOf(contents, 0), facts) << contents.size();
}

}  // namespace
}  // namespace quodra::test
