// The icon of a bundle that has none of its own. Any thread.
#pragma once

#include <quodra/Platform/Values/Data.h>

namespace quodra {

// A grey disc, as an uncompressed BMP file. It serves for every variant.
const Data& defaultIconBitmap();

}  // namespace quodra
