/*
 * Unpacks a stored image in two passes over one buffer, Cells: the character stream fills the even
 * bytes, the attribute stream the odd ones, and then the rectangle is copied row by row into the
 * text buffer. Each test that can reject an image comes before that copy, so a rejected image
 * leaves the screen as it was, though Cells may already hold part of it. Cells and ColourMap are
 * shared by all calls of PaintScreen without a lock, so two calls must not overlap.
 */
#include "screen/painter.h"

#include <algorithm>

#include "platform/text_buffer.h"

namespace {

constexpr std::size_t HeaderBytes = 5;
constexpr std::size_t ColourMapBytes = 20;
constexpr std::uint8_t RawMethod = 0;
constexpr std::uint8_t HighBitMethod = 1;
constexpr std::uint8_t HighBit = 0x80;

CellBufferArea Cells{};
std::array<std::uint8_t, ColourMapBytes> ColourMap{};

// Writes n cells of a value; false when they would run past the cell buffer.
bool PutCells(CellBufferArea& buffer, int& cells, int start, int n, std::uint8_t value) {
  // Compared with the room left before anything is written, so a run is stored whole or not at
  // all; a run of 0 passes and adds no cell.
  if (n > CellBufferCells - cells) return false;
  for (int i = 0; i < n; ++i) buffer[2 * (cells + i) + start] = value;
  cells += n;
  return true;
}

}  // namespace

const DisplayInfo& DetectDisplay() {
  static const DisplayInfo info{ScreenColumns, ScreenRows};
  return info;
}

DecodedStream DecodeStream(std::span<const std::uint8_t> stream, int start,
                           CellBufferArea& buffer) {
  const DecodedStream malformed{false, 0, 0};
  if (stream.size() < 3) return malformed;
  const std::uint8_t method = stream[0];
  const std::size_t count = stream[1] | (stream[2] << 8);
  // Counted from the stream's own first byte, its 3 header bytes included, so a caller can add it
  // to its offset to reach the next stream.
  const std::size_t end = 3 + count;
  if (end > stream.size()) return malformed;
  std::size_t at = 3;
  std::uint8_t escape1 = 0, escape2 = 0;
  if (method != RawMethod && method != HighBitMethod) {
    if (count < 2) return malformed;
    escape1 = stream[3];
    // The two escape bytes are part of count, hence the minimum of 2 above.
    escape2 = stream[4];
    at = 5;
  }
  int cells = 0;
  while (at < end) {
    const std::uint8_t byte = stream[at];
    int repeat = 1;
    std::uint8_t value = byte;
    if (method == RawMethod) {
      at += 1;
    } else if (method == HighBitMethod) {
      if (byte >= HighBit) {
        if (end - at < 2) return malformed;
        repeat = stream[at + 1];
        // The pair C1 05 gives five cells of 41; a cell value of 80 or more cannot be expressed in
        // this method.
        value = byte & 0x7F;
        at += 2;
      } else {
        at += 1;
      }
    } else if (escape2 == 0 && byte == escape1) {
      if (end - at < 3) return malformed;
      repeat = stream[at + 1];
      value = stream[at + 2];
      at += 3;
    } else if (escape2 != 0 && byte == escape1 && end - at >= 2 && stream[at + 1] == escape2) {
      // An E1 without E2 behind it is a plain cell and falls to the last branch, as does an E1 in
      // the stream's final byte.
      if (end - at < 4) return malformed;
      repeat = stream[at + 2];
      value = stream[at + 3];
      at += 4;
    } else {
      at += 1;
    }
    if (!PutCells(buffer, cells, start, repeat, value)) return malformed;
  }
  return DecodedStream{true, cells, end};
}

void PaintScreen(ScreenImage image, std::int16_t row, std::int16_t column) {
  const DisplayInfo& display = DetectDisplay();
  if (image.size() < HeaderBytes) return;
  const int top = row != 0 ? row : image[0];
  const int left = column != 0 ? column : image[1];
  const int width = image[2];
  const int height = image[3];
  const bool mapped = image[4] != 0;
  const int cellCount = width * height;
  if (cellCount > CellBufferCells) return;
  // With 25 rows, top 20 and height 6 just fit (19 + 6 = 25); height 7 does not. A negative row or
  // column argument ends here too.
  if (top < 1 || left < 1 || top - 1 + height > display.rows || left - 1 + width > display.columns)
    return;
  std::size_t at = HeaderBytes;
  if (mapped) {
    if (image.size() < HeaderBytes + ColourMapBytes) return;
    at += ColourMapBytes;
  }
  const DecodedStream characters = DecodeStream(image.subspan(at), 0, Cells);
  if (!characters.wellFormed || characters.cells != cellCount) return;
  at += characters.end;
  const DecodedStream attributes = DecodeStream(image.subspan(at), 1, Cells);
  if (!attributes.wellFormed || attributes.cells != cellCount) return;
  if (at + attributes.end != image.size()) return;

  if (mapped) {
    std::copy_n(image.begin() + HeaderBytes, ColourMapBytes, ColourMap.begin());
    for (int cell = 0; cell < cellCount; ++cell) {
      std::uint8_t& attribute = Cells[2 * cell + 1];
      // The map is 1-based: attribute 3 becomes ColourMap[2], while 0 and values above 20 stay as
      // they are.
      if (attribute >= 1 && attribute <= ColourMapBytes) attribute = ColourMap[attribute - 1];
    }
  }
  // No retrace to wait for: every image row goes to the screen as one block.
  std::uint8_t* screen = TextBuffer();
  for (int r = 0; r < height; ++r) {
    const int position = 2 * ((top - 1 + r) * display.columns + (left - 1));
    std::copy_n(Cells.begin() + 2 * r * width, 2 * width, screen + position);
  }
}
