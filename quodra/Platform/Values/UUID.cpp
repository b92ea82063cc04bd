#include <uuid/uuid.h>

#include <quodra/Platform/Values/UUID.h>

namespace quodra {

UUID UUID::random() {
  UUID uuid;
  ::uuid_generate_random(uuid.bytes.data());
  return uuid;
}

std::optional<UUID> UUID::parse(std::string_view text) {
  UUID uuid;
  if (text.size() != UUID_STR_LEN - 1 || text.find('\0') != text.npos) return std::nullopt;
  if (::uuid_parse(std::string(text).c_str(), uuid.bytes.data()) != 0) return std::nullopt;
  return uuid;
}

std::optional<UUID> UUID::fromBytes(ByteView bytes) {
  if (bytes.size() != sizeof(UUID)) return std::nullopt;
  return loadUnaligned<UUID>(bytes.data());
}

std::string UUID::string() const {
  char text[UUID_STR_LEN];
  ::uuid_unparse_upper(bytes.data(), text);
  return text;
}

}  // namespace quodra
