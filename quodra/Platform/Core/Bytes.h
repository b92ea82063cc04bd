// Owned and borrowed bytes, and the casts between bytes, text and plain structs.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace quodra {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

inline ByteView asBytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }
inline std::string_view asText(ByteView bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
inline Bytes copyBytes(ByteView bytes) { return {bytes.begin(), bytes.end()}; }
inline void append(Bytes& to, ByteView bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

template <class T>
requires std::is_trivially_copyable_v<T> ByteView bytesOf(const T& object) {
  return {reinterpret_cast<const uint8_t*>(&object), sizeof object};
}

// Reads and writes in the machine's byte order at any alignment. The caller has checked the bounds.
template <class T>
T loadUnaligned(const void* from) {
  T object;
  std::memcpy(&object, from, sizeof object);
  return object;
}

template <class T>
void storeUnaligned(void* to, const T& object) {
  std::memcpy(to, &object, sizeof object);
}

}  // namespace quodra
