/*
 * Makes, parses and prints UUIDs through libuuid, which uuidFunctions() loads at the first call
 * and keeps in one shared table. fromBytes() needs no library, since it only copies.
 */
#include <uuid/uuid.h>

#include <quodra/Platform/PlugIns/PlugIns.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {
namespace {

// Most processes never make, read or write a UUID, so libuuid is loaded by the first that does.
struct UUIDFunctions {
  // The types come from the header through decltype, which evaluates nothing, so naming the
  // functions here does not call for linking libuuid.
  decltype(::uuid_generate_random)* generateRandom;
  decltype(::uuid_parse)* parse;
  decltype(::uuid_unparse_upper)* unparseUpper;
};

const UUIDFunctions& uuidFunctions() {
  static const UUIDFunctions functions = [] {
    constexpr const char* kFile = "libuuid.so.1";
    constexpr std::string_view kPurpose = "UUIDs";
    return UUIDFunctions{
        systemLibraryFunction<decltype(::uuid_generate_random)>(kFile, kPurpose, "uuid_generate_random"),
        systemLibraryFunction<decltype(::uuid_parse)>(kFile, kPurpose, "uuid_parse"),
        systemLibraryFunction<decltype(::uuid_unparse_upper)>(kFile, kPurpose, "uuid_unparse_upper"),
    };
  }();
  return functions;
}

}  // namespace

UUID UUID::random() {
  UUID uuid;
  uuidFunctions().generateRandom(uuid.bytes.data());
  return uuid;
}

std::optional<UUID> UUID::parse(std::string_view text) {
  UUID uuid;
  // UUID_STR_LEN counts the terminator, so this demands 36 characters. A NUL inside would end the
  // C string early.
  if (text.size() != UUID_STR_LEN - 1 || text.find('\0') != text.npos) return std::nullopt;
  if (uuidFunctions().parse(std::string(text).c_str(), uuid.bytes.data()) != 0) return std::nullopt;
  return uuid;
}

std::optional<UUID> UUID::fromBytes(ByteView bytes) {
  // The size is checked first because the load reads all 16 bytes.
  if (bytes.size() != sizeof(UUID)) return std::nullopt;
  return loadUnaligned<UUID>(bytes.data());
}

std::string UUID::string() const {
  char text[UUID_STR_LEN];
  uuidFunctions().unparseUpper(bytes.data(), text);
  return text;
}

}  // namespace quodra
