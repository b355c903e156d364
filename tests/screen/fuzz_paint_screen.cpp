// Feeds arbitrary bytes to the painter: the first four give the row and column arguments, the
// rest is the image. Besides the sanitizers' checks, no cell outside the rectangle the image
// claims may change, and a decoded stream never ends past its input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "platform/text_buffer.h"
#include "screen/painter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto row = static_cast<std::int16_t>(data[0] | (data[1] << 8));
  const auto column = static_cast<std::int16_t>(data[2] | (data[3] << 8));
  // An exact-size copy, so that reading one byte past the image is an overflow.
  std::vector<std::uint8_t> image(data + 4, data + size);

  // On the heap of its own, so that writing one byte past the cell buffer is an overflow too.
  auto buffer = std::make_unique<CellBufferArea>();
  for (int start : {0, 1}) {
    const DecodedStream decoded = DecodeStream(image, start, *buffer);
    if (decoded.wellFormed && (decoded.end > image.size() || decoded.cells > CellBufferCells))
      std::abort();
  }

  ResetTextBuffer();
  PaintScreen(image, row, column);
  int top = 0, left = 0, width = 0, height = 0;
  if (image.size() >= 5) {
    top = row != 0 ? row : image[0];
    left = column != 0 ? column : image[1];
    width = image[2];
    height = image[3];
  }
  for (int r = 1; r <= ScreenRows; ++r) {
    for (int c = 1; c <= ScreenColumns; ++c) {
      const bool inside = r >= top && r < top + height && c >= left && c < left + width;
      const TextCell cell = ReadCell(CellPosition(r - 1, c - 1));
      if (!inside && !(cell == TextCell{' ', 0x07})) std::abort();
    }
  }
  return 0;
}
