// The compressed screen painter: expands a stored screen image into its own cell buffer and
// copies the rectangle into the text buffer.
//
// Image: stored row, stored column, width, height, colour-map flag (bytes 0-4), a 20-byte
// colour map when the flag is not 0, then the character stream and the attribute stream.
// Stream: method (0 raw, 1 high-bit runs, 2-255 escape runs), a 16-bit little-endian count of
// the bytes that follow it, for escape runs the escape bytes E1 E2 (E2 0 = one-byte escape),
// then the items.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

using ScreenImage = std::span<const std::uint8_t>;

// The largest image: 2452 cells, character and attribute side by side.
constexpr int CellBufferCells = 2452;
using CellBufferArea = std::array<std::uint8_t, 2 * CellBufferCells>;

// What the painter knows of the display: a terminal shows one colour buffer of 80 x 25 cells,
// with no retrace to wait for.
struct DisplayInfo {
  int columns;
  int rows;
};

// Detected on the first call, then kept.
const DisplayInfo& DetectDisplay();

struct DecodedStream {
  bool wellFormed;  // false: truncated stream, a count ending inside an item, or a run past
                    // the cell buffer
  int cells;        // cells written
  std::size_t end;  // offset just past the stream
};

// Expands the stream that begins at stream[0] into every other byte of the cell buffer, from
// the character byte (start 0) or the attribute byte (start 1) of the first cell. Never reads
// outside the span nor writes outside the cell buffer. PaintScreen decodes into one of its own.
DecodedStream DecodeStream(std::span<const std::uint8_t> stream, int start, CellBufferArea& buffer);

// Paints the image with its top-left cell at the 1-based row and column; 0 takes the stored
// value (each independently). Cells are written whole, attribute 0 included. An image that does
// not fit the screen at that position, has more than 2452 cells, is malformed (a stream that
// does not yield exactly width x height cells, a bad count, bytes after the attribute stream)
// paints nothing.
void PaintScreen(ScreenImage image, std::int16_t row, std::int16_t column);
