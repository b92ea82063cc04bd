// Bytes of a store together with whatever keeps them alive: a copy of their own, or the whole image. Bytes shared with
// the image show later writes in place. Cheap to copy; any thread may use one.
#pragma once

#include <memory>

#include <quodra/Platform/Core/Bytes.h>

namespace quodra {

struct UnitData {
  ByteView bytes;
  std::shared_ptr<const void> owner;
};

}  // namespace quodra
