// Encodes a value and decodes it again, as if it had crossed to another process.
#pragma once

#include <quodra/Platform/Coding/Coder.h>

namespace quodra::test {

template <class To, class From>
Result<To> roundTripAs(const From& value) {
  return decodeArchive<To>(QD_TRY(encodeArchive(value)));
}

template <class T>
Result<T> roundTrip(const T& value) {
  return roundTripAs<T>(value);
}

}  // namespace quodra::test
