/*
 * Pins down the image format and its painter with small images written out as bytes. An image is a
 * five-byte header, an optional colour map of 20 bytes, a stream of characters and a stream of
 * attributes, and small helpers put these pieces together. The decoder's tests use a local buffer,
 * where characters take the even bytes and attributes the odd ones. The painter's tests use the
 * text screen, filled with a pattern before each test, so that a cell wrongly painted or wrongly
 * left alone shows.
 */
#include "screen/painter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/text_buffer.h"
#include "screen_pattern.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A raw stream of the given cell values.
Bytes Raw(const Bytes& values) {
  // Method 0, then the count with its low byte first: 2453 values would give 0x95, 0x09. In a raw
  // stream the count of bytes is also the count of cells.
  Bytes stream = {0x00, static_cast<std::uint8_t>(values.size()),
                  static_cast<std::uint8_t>(values.size() >> 8)};
  stream.insert(stream.end(), values.begin(), values.end());
  return stream;
}

// The last byte is 0 for an image without a colour map; tests that want one set it to 1 and put
// the 20 map bytes right behind the header.
Bytes Header(int row, int column, int width, int height) {
  return {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column),
          static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), 0x00};
}

TEST(DecodeStream, ExpandsEachMethod) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes cells;
  };
  // The count covers the encoded bytes after it, the two escape bytes included, not the cells.
  // With method 1, 0xC1 0x03 is 0x41 three times, the high bit marking a run. With method 2 or
  // 255, the escape, a length and a value make a run. The first byte of a two-byte escape stands
  // for itself when the second does not follow, as in 0x1B 0x43, or when the stream ends there.
  const Case cases[] = {
      {"raw", {0x00, 0x03, 0x00, 0x41, 0x42, 0x43}, {0x41, 0x42, 0x43}},
      {"high-bit runs", {0x01, 0x04, 0x00, 0xC1, 0x03, 0x42, 0x43}, {0x41, 0x41, 0x41, 0x42, 0x43}},
      {"high-bit run of 0", {0x01, 0x04, 0x00, 0x41, 0xC2, 0x00, 0x43}, {0x41, 0x43}},
      {"one-byte escape",
       {0x02, 0x06, 0x00, 0x00, 0x00, 0x41, 0x00, 0x03, 0x42},
       {0x41, 0x42, 0x42, 0x42}},
      {"one-byte escape, run of 0",
       {0x02, 0x07, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x42, 0x43},
       {0x41, 0x43}},
      {"two-byte escape",
       {0x02, 0x09, 0x00, 0x1B, 0x5B, 0x41, 0x1B, 0x5B, 0x03, 0x42, 0x1B, 0x43},
       {0x41, 0x42, 0x42, 0x42, 0x1B, 0x43}},
      {"two-byte escape, E1 last", {0xFF, 0x04, 0x00, 0x1B, 0x5B, 0x41, 0x1B}, {0x41, 0x1B}},
      {"escape method 255, escape 7Eh",
       {0xFF, 0x05, 0x00, 0x7E, 0x00, 0x7E, 0x02, 0x00},
       {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    for (int start : {0, 1}) {
      SCOPED_TRACE(testing::Message() << c.name << ", start " << start);
      Bytes input = c.stream;
      input.push_back(0xEE);  // the next stream's first byte: not part of this one
      CellBufferArea buffer{};
      const DecodedStream result = DecodeStream(input, start, buffer);
      ASSERT_TRUE(result.wellFormed);
      // The end must fall on the added byte, which shows that the decoder stops by the count and
      // not by the end of its input.
      EXPECT_EQ(result.end, c.stream.size());
      ASSERT_EQ(result.cells, static_cast<int>(c.cells.size()));
      // Cells lie two bytes apart, so that a second call with the other start can fill the gaps.
      for (std::size_t i = 0; i < c.cells.size(); ++i)
        EXPECT_EQ(buffer[2 * i + start], c.cells[i]) << "cell " << i;
    }
  }
}

TEST(DecodeStream, RejectsMalformedStreams) {
  Bytes tooManyRuns = {0x02, 22, 0x00, 0x00, 0x00};  // ten runs of 255 = 2550 cells
  for (int i = 0; i < 10; ++i) tooManyRuns.insert(tooManyRuns.end(), {0x00, 0xFF, 0x41});
  // One cell more than the buffer holds. All 2453 values are present below, so the size alone is
  // what is wrong with this stream.
  Bytes tooManyRaw = {0x00, 0x95, 0x09};  // 2453 raw cells
  tooManyRaw.resize(3 + 2453, 0x41);
  struct Case {
    const char* name;
    Bytes stream;
  };
  // In the cases cut by the count, the missing byte is there in the input but lies outside the
  // count. The high-bit one counts 2 bytes, 0x41 and 0xC1, so the length 0x05 behind them may not
  // be used.
  const Case cases[] = {
      {"no count", {0x00, 0x03}},
      {"count past the end", {0x00, 0x04, 0x00, 0x41, 0x42, 0x43}},
      {"escape field missing", {0x02, 0x01, 0x00, 0x00}},
      {"high-bit run cut by the count", {0x01, 0x02, 0x00, 0x41, 0xC1, 0x05}},
      {"one-byte escape run cut by the count", {0x02, 0x04, 0x00, 0x00, 0x00, 0x00, 0x05, 0x41}},
      {"two-byte escape run cut by the count",
       {0x02, 0x05, 0x00, 0x1B, 0x5B, 0x1B, 0x5B, 0x05, 0x41}},
      {"runs past the cell buffer", tooManyRuns},
      {"raw cells past the cell buffer", tooManyRaw},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CellBufferArea buffer{};
    EXPECT_FALSE(DecodeStream(c.stream, 0, buffer).wellFormed);
  }
}

TEST(DecodeStream, FillsExactlyTheCellBuffer) {
  Bytes runs = {0x02, 0, 0x00, 0x00, 0x00};
  for (int i = 0; i < 9; ++i) runs.insert(runs.end(), {0x00, 0xFF, 0x41});
  // Nine runs of 255 make 2295 cells, and this one of 157 brings them to 2452, the most that is
  // allowed.
  runs.insert(runs.end(), {0x00, 2452 - 9 * 255, 0x42});
  // The count is known only now: 2 escape bytes and ten runs of 3 bytes make 32, which leaves the
  // high byte 0.
  runs[1] = static_cast<std::uint8_t>(runs.size() - 3);
  CellBufferArea buffer{};
  const DecodedStream result = DecodeStream(runs, 1, buffer);
  ASSERT_TRUE(result.wellFormed);
  EXPECT_EQ(result.cells, CellBufferCells);
  // With start 1 the last attribute is the last byte of the last cell, so a decoder that stopped
  // one cell early would leave it 0.
  EXPECT_EQ(buffer[2 * CellBufferCells - 1], 0x42);
}

class PaintScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { FillPattern(); }
};

TEST_F(PaintScreenTest, ZeroTakesTheStoredRowAndColumnEachOnItsOwn) {
  // A 3 x 2 image stored at row 4, column 6.
  const Bytes image = Concat({Header(4, 6, 3, 2), Raw({'a', 'b', 'c', 'd', 'e', 'f'}),
                              Raw({0x11, 0x12, 0x13, 0x14, 0x15, 0x16})});
  struct Case {
    std::int16_t row, column;
    int top, left;
  };
  // A 0 in one argument leaves the other in force: 5, 0 paints at row 5, column 6. The last case
  // puts three columns at 78-80, flush with the right edge, which still fits.
  for (const Case& c : {Case{0, 0, 4, 6}, Case{5, 0, 5, 6}, Case{0, 7, 4, 7}, Case{1, 78, 1, 78}}) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.column);
    FillPattern();
    // Taken before painting and changed in six cells only, so that the comparison also covers the
    // cells around the image.
    auto expected = Snapshot();
    PutCellAt(expected, c.top, c.left, {'a', 0x11});
    PutCellAt(expected, c.top, c.left + 1, {'b', 0x12});
    PutCellAt(expected, c.top, c.left + 2, {'c', 0x13});
    PutCellAt(expected, c.top + 1, c.left, {'d', 0x14});
    PutCellAt(expected, c.top + 1, c.left + 1, {'e', 0x15});
    PutCellAt(expected, c.top + 1, c.left + 2, {'f', 0x16});
    PaintScreen(image, c.row, c.column);
    EXPECT_EQ(Snapshot(), expected);
  }
}

TEST_F(PaintScreenTest, ARunMayCrossTheEndOfARow) {
  // 80 x 2: a run of 81 'A' fills row 1 and the first cell of row 2, then 79 'B'.
  const Bytes image = Concat({Header(1, 1, 80, 2),
                              {0x02, 0x08, 0x00, 0x00, 0x00, 0x00, 0x51, 'A', 0x00, 0x4F, 'B'},
                              {0x01, 0x02, 0x00, 0x9F, 0xA0}});
  // The characters' runs are 0x51 and 0x4F long, 81 + 79 = 160 cells. The attributes are a single
  // high-bit run: 0x9F gives 0x1F and 0xA0 is its length, 160.
  PaintScreen(image, 0, 0);
  for (int column = 1; column <= 80; ++column) EXPECT_EQ(CellAt(1, column), (TextCell{'A', 0x1F}));
  EXPECT_EQ(CellAt(2, 1), (TextCell{'A', 0x1F}));
  for (int column = 2; column <= 80; ++column) EXPECT_EQ(CellAt(2, column), (TextCell{'B', 0x1F}));
}

TEST_F(PaintScreenTest, ColourMapReplacesIndexesOneToTwenty) {
  Bytes map(20);
  // Entry k serves attribute k + 1, so attribute 1 becomes 0xA0 and attribute 20 becomes 0xB3.
  // Attributes 0 and 21 lie just outside the map and stay as they are.
  for (int k = 0; k < 20; ++k) map[k] = static_cast<std::uint8_t>(0xA0 + k);
  Bytes header = Header(2, 3, 4, 1);
  header[4] = 0x01;
  const Bytes image = Concat({header, map, Raw({'w', 'x', 'y', 'z'}), Raw({1, 20, 0, 21})});
  PaintScreen(image, 0, 0);
  EXPECT_EQ(CellAt(2, 3), (TextCell{'w', 0xA0}));
  EXPECT_EQ(CellAt(2, 4), (TextCell{'x', 0xB3}));
  EXPECT_EQ(CellAt(2, 5), (TextCell{'y', 0x00}));  // attribute 0 is no index
  EXPECT_EQ(CellAt(2, 6), (TextCell{'z', 21}));
}

// Attribute 0 does not make a cell transparent: its character and its 0 both replace the pattern.
TEST_F(PaintScreenTest, CellsOfAttributeZeroAreWrittenWhole) {
  const Bytes image = Concat({Header(10, 10, 2, 1), Raw({'Q', 'R'}), Raw({0x00, 0x70})});
  PaintScreen(image, 0, 0);
  EXPECT_EQ(CellAt(10, 10), (TextCell{'Q', 0x00}));
  EXPECT_EQ(CellAt(10, 11), (TextCell{'R', 0x70}));
}

TEST_F(PaintScreenTest, ImagesThatDoNotFitOrAreMalformedPaintNothing) {
  const Bytes chars4 = Raw({'a', 'b', 'c', 'd'});
  const Bytes attrs4 = Raw({1, 2, 3, 4});
  Bytes bigStream = {0x02, 8, 0x00, 0x00, 0x00};
  for (int i = 0; i < 2; ++i) bigStream.insert(bigStream.end(), {0x00, 250, 0x41});
  Bytes mapped = Header(1, 1, 2, 2);
  mapped[4] = 1;
  struct Case {
    const char* name;
    Bytes image;
    std::int16_t row, column;
  };
  // The edges are missed by one: two columns from 80 would need column 81, and two rows from 25
  // would need row 26. The streams must give exactly width times height cells, here 4, and the
  // image must end with the attributes, so one more byte refuses it.
  const Case cases[] = {
      {"past the right edge", Concat({Header(1, 80, 2, 2), chars4, attrs4}), 0, 0},
      {"past the bottom", Concat({Header(25, 1, 2, 2), chars4, attrs4}), 0, 0},
      {"moved past the right edge", Concat({Header(1, 1, 2, 2), chars4, attrs4}), 0, 80},
      {"negative row", Concat({Header(1, 1, 2, 2), chars4, attrs4}), -1, 0},
      {"stored row 0", Concat({Header(0, 1, 2, 2), chars4, attrs4}), 0, 0},
      {"more than 2452 cells", Concat({Header(1, 1, 250, 10), bigStream, bigStream}), 0, 0},
      {"too few characters", Concat({Header(1, 1, 2, 2), Raw({'a', 'b', 'c'}), attrs4}), 0, 0},
      {"too many attributes", Concat({Header(1, 1, 2, 2), chars4, Raw({1, 2, 3, 4, 5})}), 0, 0},
      {"attribute stream missing", Concat({Header(1, 1, 2, 2), chars4}), 0, 0},
      {"attribute stream cut short", Concat({Header(1, 1, 2, 2), chars4, {0x00, 0x04, 0x00, 1}}), 0,
       0},
      {"bytes after the attribute stream", Concat({Header(1, 1, 2, 2), chars4, attrs4, {0x00}}), 0,
       0},
      {"colour map cut short", Concat({mapped, {1, 2, 3}}), 0, 0},
      {"header cut short", {1, 1, 2, 2}, 0, 0},
      {"empty", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot();
    PaintScreen(c.image, c.row, c.column);
    // The whole screen is compared, so a painter that wrote the characters before finding the
    // attributes bad would fail here.
    EXPECT_EQ(Snapshot(), before);
  }
}

}  // namespace
