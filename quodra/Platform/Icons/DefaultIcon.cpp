#include <quodra/Platform/Icons/DefaultIcon.h>

namespace quodra {
namespace {

constexpr int kSide = 48;
constexpr uint32_t kBytesPerPixel = 4;
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kImageHeaderSize = 40;
constexpr uint32_t kPixelsOffset = kFileHeaderSize + kImageHeaderSize;
constexpr uint32_t kOpaqueGrey = 0xFFA0A0A0;

bool isOnDisc(int column, int row) {
  // In half pixels, so that the centre lies between two of them.
  const int x = 2 * column + 1 - kSide;
  const int y = 2 * row + 1 - kSide;
  return x * x + y * y <= kSide * kSide;
}

Bytes drawDefaultIcon() {
  Bytes file{'B', 'M'};
  const auto put = [&](uint32_t word) {
    for (int shift = 0; shift < 32; shift += 8) file.push_back(static_cast<uint8_t>(word >> shift));
  };

  put(kPixelsOffset + kSide * kSide * kBytesPerPixel);
  put(0);  // Reserved.
  put(kPixelsOffset);
  put(kImageHeaderSize);
  put(kSide);
  put(kSide);
  put(kBytesPerPixel * 8 << 16 | 1);  // The depth, of one plane.
  file.resize(kPixelsOffset);         // No compression, resolution or palette.

  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) put(isOnDisc(column, row) ? kOpaqueGrey : 0);
  }
  return file;
}

}  // namespace

const Data& defaultIconBitmap() {
  static const auto& bitmap = *new Data(drawDefaultIcon());
  return bitmap;
}

}  // namespace quodra
