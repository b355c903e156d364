/*
 * Checks the introduction screen as painted, as stored and as generated. ExpectedIntro builds the
 * 80 x 25 cells from a table of texts and a table of attribute runs, so the comparison of the
 * painted screen does not lean on the stored image or its decoder. The second test walks the
 * image's header and the two streams behind it, and the third runs the generator tool and compares
 * its output with the source file in the tree. A change to the notice therefore has to reach the
 * tables here, the tool's input text and the committed data together.
 */
#include "screen/intro_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text_buffer.h"
#include "screen_pattern.h"
#include "support/files.h"
#include "support/temporary_directory.h"

namespace {

struct TextLine {
  // Both count from 1, as on the screen; ExpectedIntro takes 1 off each for its indexes.
  int row, column;
  const char* text;
};
const TextLine IntroTexts[] = {
    {3, 21, "UPDATING YOUR ZORNIB DATABASE FILES"},
    {5, 7, "This program will update your Zornib data files from previous"},
    {6, 7, "versions to version VI, January, 1994.  You should run this pgm"},
    {7, 7, "only ONCE, as it changes your data files to the latest format &"},
    {8, 7, "updates them for use in this version of Zornib.  The files are"},
    {9, 7, "NOT renamed, they maintain the same name as you gave them in the"},
    {10, 7, "older version, but the format is drastically changed, so once they"},
    {11, 7, "are converted, THE DATA FILES WILL NOT WORK WITH PREVIOUS VERSIONS"},
    {12, 7, "of ZORNIB!!  THEY WILL ONLY WORK WITH THIS LATEST VERSION."},
    {14, 7, "It is suggested that you make backup copies of your data before"},
    {15, 7, "you convert them, just in case something happens while the files"},
    {16, 7, "are being converted, like a power failure, etc.  After your files"},
    {17, 7, "are successfully updated, then delete the backup files, to keep"},
    {18, 7, "from confusing them with the updated files."},
    {20, 7, "This program searches the current directory for all your Zornib"},
    {21, 7, "data files and automatically updates all of them at once.. Make"},
    {22, 7, "sure you run this program from the directory where your data files"},
    {23, 7, "are located."},
    {24, 32, "PRESS ANY KEY"},
};

// Attributes of columns 2-79, as runs of (last column, attribute), for the rows listed.
struct AttributeRows {
  std::vector<int> rows;
  // A run starts one column after the run before it, the first at column 2. Row 5 thus has 0x1E in
  // columns 2-6, 0x1F in 7-69 and 0x1E in 70-79.
  std::vector<std::array<int, 2>> runs;
};
// Each row from 2 to 24 stands in exactly one group and each group's last run ends at 79. A row
// left out, or runs that stop short, would leave attribute 0 in the expected cells.
const AttributeRows IntroAttributes[] = {
    {{2, 3, 4, 13, 19}, {{79, 0x1E}}},
    {{5}, {{6, 0x1E}, {69, 0x1F}, {79, 0x1E}}},
    {{6, 7, 14}, {{69, 0x1F}, {79, 0x1E}}},
    {{8, 16}, {{71, 0x1F}, {79, 0x1E}}},
    {{9, 15}, {{70, 0x1F}, {79, 0x1E}}},
    {{10, 11}, {{72, 0x1F}, {79, 0x1E}}},
    {{12}, {{65, 0x1F}, {79, 0x1E}}},
    {{17}, {{69, 0x1F}, {77, 0x1E}, {79, 0x1F}}},
    {{18}, {{51, 0x1F}, {79, 0x1E}}},
    {{20, 21, 22, 23}, {{6, 0x1F}, {75, 0x1C}, {79, 0x1E}}},
    {{24}, {{31, 0x1E}, {44, 0x9E}, {79, 0x1E}}},
};

// The whole expected screen, [row - 1][column - 1].
std::array<std::array<TextCell, 80>, 25> ExpectedIntro() {
  std::array<std::array<TextCell, 80>, 25> screen;
  for (auto& row : screen) row.fill(TextCell{' ', 0});
  for (int column = 2; column <= 79; ++column) {
    screen[0][column - 1].character = 0xCD;
    screen[24][column - 1].character = 0xCD;
  }
  // The frame is drawn in the double-line characters of code page 437, so the corners are set
  // apart from the 0xCD and 0xBA sides.
  screen[0][0].character = 0xC9;
  screen[0][79].character = 0xBB;
  screen[24][0].character = 0xC8;
  screen[24][79].character = 0xBC;
  for (int row = 2; row <= 24; ++row) {
    screen[row - 1][0].character = 0xBA;
    screen[row - 1][79].character = 0xBA;
  }
  for (const TextLine& line : IntroTexts) {
    const std::string text = line.text;
    for (std::size_t i = 0; i < text.size(); ++i)
      screen[line.row - 1][line.column - 1 + i].character = static_cast<std::uint8_t>(text[i]);
  }
  // The frame has one attribute all round, set here because the runs below cover only columns 2-79
  // of rows 2-24.
  for (auto& row : screen) row[0].attribute = row[79].attribute = 0x1C;
  for (auto& cell : screen[0]) cell.attribute = 0x1C;
  for (auto& cell : screen[24]) cell.attribute = 0x1C;
  for (const AttributeRows& group : IntroAttributes) {
    for (int row : group.rows) {
      // Declared outside the loop over the runs, so that each run goes on where the last one
      // ended.
      int column = 2;
      for (const auto& [last, attribute] : group.runs)
        for (; column <= last; ++column)
          screen[row - 1][column - 1].attribute = static_cast<std::uint8_t>(attribute);
    }
  }
  return screen;
}

TEST(IntroScreen, EveryCellMatchesTheNotice) {
  const auto expected = ExpectedIntro();
  struct Position {
    std::int16_t row, column;
  };
  // The image is stored at row 1, column 1, and a 0 argument takes the stored value, so all three
  // positions must give the same screen.
  for (const Position& at : {Position{0, 0}, Position{1, 1}, Position{1, 0}}) {
    SCOPED_TRACE(testing::Message() << "at " << at.row << "," << at.column);
    // Filled again for each position; otherwise a cell that this call failed to paint could pass
    // with what the previous one left there.
    FillPattern();
    IntroScreen(at.row, at.column);
    for (int row = 1; row <= 25; ++row)
      for (int column = 1; column <= 80; ++column)
        ASSERT_EQ(CellAt(row, column), expected[row - 1][column - 1])
            << "row " << row << " column " << column;
  }
  // Three cells written out as constants, so that a slip in ExpectedIntro cannot hide here: a
  // corner, the P of the key prompt with its own attribute, and the opposite corner.
  EXPECT_EQ(CellAt(1, 1), (TextCell{0xC9, 0x1C}));
  EXPECT_EQ(CellAt(24, 32), (TextCell{'P', 0x9E}));
  EXPECT_EQ(CellAt(25, 80), (TextCell{0xBC, 0x1C}));
}

TEST(IntroScreen, StoredFormAndBothStreamsOf2000Cells) {
  const ScreenImage image = IntroScreenImage();
  ASSERT_GE(image.size(), 5u);
  EXPECT_EQ(image[0], 1);
  EXPECT_EQ(image[1], 1);
  EXPECT_EQ(image[2], 80);
  EXPECT_EQ(image[3], 25);
  EXPECT_EQ(image[4], 0);
  CellBufferArea buffer{};
  // The characters' stream starts right after the five header bytes. Start 0 puts its cells in the
  // even bytes of the buffer, start 1 below puts the attributes in the odd ones.
  const DecodedStream characters = DecodeStream(image.subspan(5), 0, buffer);
  ASSERT_TRUE(characters.wellFormed);
  EXPECT_EQ(characters.cells, 2000);
  // The end is counted from the start of the stream, not of the image, so the header's 5 is added
  // again here and in the sum below.
  const ScreenImage attributeStream = image.subspan(5 + characters.end);
  const DecodedStream attributes = DecodeStream(attributeStream, 1, buffer);
  ASSERT_TRUE(attributes.wellFormed);
  EXPECT_EQ(attributes.cells, 2000);
  EXPECT_EQ(5 + characters.end + attributes.end, image.size());
  for (const ScreenImage stream : {image.subspan(5), attributeStream}) {
    // Bytes 1 and 2 hold the count, so the escape is in bytes 3 and 4; a second escape byte of 0
    // means that the escape is one byte long.
    EXPECT_EQ(stream[0], 2);  // escape runs
    EXPECT_EQ(stream[3], 0);  // with the one-byte escape 00h
    EXPECT_EQ(stream[4], 0);
  }
  // Runs keep it well below the 4000 bytes of the cells themselves.
  EXPECT_LT(image.size(), 2000u);
}

TEST(IntroScreen, CommittedDataIsWhatTheGeneratorWritesNow) {
  const TemporaryDirectory directory("znu-intro");
  const std::string output = directory / "intro_screen_data.cpp";
  const std::string command = std::string(MAKE_INTRO_IMAGE_PATH) + " " + PROJECT_SOURCE_PATH +
                              "/tools/intro_screen.txt " + output;
  // The tool's path and the source directory come in as macros from the build. If the tool fails,
  // the test stops before reading its output.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string generated = ReadFileBytes(output);
  const std::string committed =
      ReadFileBytes(PROJECT_SOURCE_PATH "/src/screen/intro_screen_data.cpp");
  // Two empty strings would compare equal, so the output must hold something before the match
  // means anything.
  EXPECT_FALSE(generated.empty());
  EXPECT_EQ(generated, committed) << "run: " << command;
}

}  // namespace
