// Immutable bytes that are cheap to copy and safe to share between threads. They may lie inside something larger,
// such as a mapped file, which they then keep alive.
#pragma once

#include <memory>

#include <quodra/Platform/Core/Bytes.h>

namespace quodra {

class Data {
 public:
  Data() = default;
  Data(Bytes bytes) {
    auto owner = std::make_shared<const Bytes>(std::move(bytes));
    _bytes = *owner;
    _owner = std::move(owner);
  }
  // Shares `bytes`, which stay valid and unchanged for as long as `owner` lives.
  Data(ByteView bytes, std::shared_ptr<const void> owner) : _bytes(bytes), _owner(std::move(owner)) {}
  static Data copy(ByteView bytes) { return copyBytes(bytes); }

  ByteView bytes() const { return _bytes; }
  operator ByteView() const { return _bytes; }
  size_t size() const { return _bytes.size(); }
  bool empty() const { return _bytes.empty(); }

  friend bool operator==(const Data& a, const Data& b) { return asText(a._bytes) == asText(b._bytes); }

 private:
  ByteView _bytes;
  std::shared_ptr<const void> _owner;
};

}  // namespace quodra
