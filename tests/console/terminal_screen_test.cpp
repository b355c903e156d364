// The console services on a real terminal: the console driver runs in tmux at 80 x 25 and the
// pane is read back with its colours.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/temporary_directory.h"
#include "support/tmux_session.h"

namespace {

const std::string Driver = CONSOLE_DRIVER_BINARY;

// Waits for the driver to write its pid file; 0 after the limit.
int WaitForPid(const std::string& path) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::string content = ReadFileIfAny(path);
    if (!content.empty() && content.back() == '\n') return std::stoi(content);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

struct Segment {
  int row;             // 1-based
  int column;          // 1-based
  std::string glyphs;  // UTF-8, one code point per cell
  int attribute;
};

// Each code point of the UTF-8 text, as the pane stores it.
std::vector<std::string> CodePoints(const std::string& text) {
  std::vector<std::string> points;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    points.push_back(text.substr(i, length));
    i += length;
  }
  return points;
}

void ExpectSegment(const PaneScreen& screen, const Segment& segment) {
  std::vector<std::string> glyphs = CodePoints(segment.glyphs);
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const PaneCell& cell = screen.At(segment.row - 1, segment.column - 1 + static_cast<int>(i));
    EXPECT_EQ(cell.glyph, glyphs[i]) << "row " << segment.row << " column " << segment.column + i;
    EXPECT_EQ(cell.Attribute(), segment.attribute)
        << "row " << segment.row << " column " << segment.column + i << " glyph " << glyphs[i];
  }
}

// The attribute the colours driver prints line n in: SetColours(n mod 16, (n / 3) mod 8).
int LineAttribute(int line) {
  return ((line / 3) % 8) * 16 + line % 16;
}

TEST(TerminalScreen, PrintedTextStandsInItsCellsAndColours) {
  const TemporaryDirectory temporary("znu-terminal");
  const std::string& directory = temporary.path();
  TmuxSession session({.command = {Driver, "colours", directory + "/pid"},
                       .workingDirectory = directory,
                       .environment = {}});
  ASSERT_TRUE(session.WaitForText("Wrapped text")) << session.Capture().Text();
  PaneScreen screen = session.Capture();

  std::vector<Segment> expected;
  // 30 lines and one more line end scrolled rows 1-24 up by 8: row r shows line r + 8. The rest
  // of each row is the blank row it was printed on: from ClearScreen (1Fh) for lines up to 24,
  // from the scroll after the line before for the others.
  for (int row = 1; row <= 22; ++row) {
    int line = row + 8;
    std::string text = "Line " + std::to_string(line);
    expected.push_back({row, 1, text, LineAttribute(line)});
    int rest = line <= 24 ? 0x1F : LineAttribute(line - 1);
    expected.push_back(
        {row, static_cast<int>(text.size()) + 1, std::string(80 - text.size(), ' '), rest});
  }
  expected.push_back({23, 1, "Box ╔═╗ ░▒▓█", 0x4E});
  expected.push_back({23, 13, "Blink", 0x8F});
  expected.push_back({23, 18, std::string(63, ' '), LineAttribute(30)});
  // "Wrapped text" did not fit at row 25 column 75: line end first (a scroll, row 24 blanked in
  // 4Fh), then the text at row 24 column 1. Row 25 never scrolls.
  expected.push_back({24, 1, "Wrapped text" + std::string(68, ' '), 0x4F});
  expected.push_back({25, 1, "Row 25", 0x70});
  expected.push_back({25, 7, std::string(74, ' '), 0x1F});
  for (const Segment& segment : expected) ExpectSegment(screen, segment);

  PaneCursor cursor = session.Cursor();
  EXPECT_EQ(cursor.row, 23);
  EXPECT_EQ(cursor.column, 12);

  session.SendKeys({"x"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

// A shell records the terminal's modes before and after the driver; SIGTERM arrives while the
// driver waits for a key.
TEST(TerminalScreen, SigtermAtKeyWaitRestoresTheTerminal) {
  const TemporaryDirectory temporary("znu-terminal");
  const std::string& directory = temporary.path();
  std::string script = "stty -g > before; '" + Driver + "' keys pid; echo $? > status; " +
                       "stty -g > after; sleep 30";
  TmuxSession session(
      {.command = {"sh", "-c", script}, .workingDirectory = directory, .environment = {}});
  int pid = WaitForPid(directory + "/pid");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(session.WaitForText("Keys:"));
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  ASSERT_TRUE(session.WaitUntil(
      [&](const PaneScreen&) { return !ReadFileIfAny(directory + "/after").empty(); }));
  EXPECT_EQ(ReadFileIfAny(directory + "/status"), "143\n");
  std::string before = ReadFileIfAny(directory + "/before");
  EXPECT_FALSE(before.empty());
  EXPECT_EQ(ReadFileIfAny(directory + "/after"), before);
  // The last screen stays visible on the normal screen.
  EXPECT_TRUE(session.Capture().Contains("Keys:"));
}

// Keys as tmux sends them for its TERM reach the program as the PC's key codes.
TEST(TerminalScreen, KeysFromTmuxGiveTheirCodes) {
  struct KeyCase {
    std::vector<std::string> keys;
    std::string codes;  // as the driver shows them
  };
  const std::vector<KeyCase> cases = {
      {{"Escape"}, "1B"},    {{"F1"}, "00 3B"},     {{"S-F1"}, "00 54"},
      {{"C-F2"}, "00 5F"},   {{"M-F10"}, "00 71"},  {{"F11"}, "00 85"},
      {{"S-F12"}, "00 88"},  {{"C-Left"}, "00 73"}, {{"C-Right"}, "00 74"},
      {{"C-Home"}, "00 77"}, {{"C-End"}, "00 75"},  {{"C-PageDown"}, "00 76"},
      {{"Up"}, "00 48"},     {{"PageUp"}, "00 49"}, {{"IC"}, "00 52"},
      {{"DC"}, "00 53"},     {{"End"}, "00 4F"},    {{"BTab"}, "00 0F"},
      {{"M-x"}, "00 2D"},    {{"C-c"}, "03"},       {{"Enter"}, "0D"},
  };
  const TemporaryDirectory temporary("znu-terminal");
  const std::string& directory = temporary.path();
  TmuxSession session(
      {.command = {Driver, "keys"}, .workingDirectory = directory, .environment = {}});
  ASSERT_TRUE(session.WaitForText("Keys:"));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    session.SendKeys(cases[i].keys);
    // Each key's line is printed below the previous one; the screen scrolls after row 24.
    int row = static_cast<int>(std::min<std::size_t>(i + 1, 23));
    bool shown = session.WaitUntil([&](const PaneScreen& screen) {
      return screen.RowText(row).starts_with(cases[i].codes + " ");
    });
    EXPECT_TRUE(shown) << cases[i].keys[0] << " expected " << cases[i].codes << "\n"
                       << session.Capture().Text();
  }
  session.SendKeys({"q"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST(TerminalScreen, SmallWindowAsksForALargerOneAndResizeRedraws) {
  const TemporaryDirectory temporary("znu-terminal");
  const std::string& directory = temporary.path();
  TmuxSession session(
      {.command = {Driver, "colours"}, .workingDirectory = directory, .environment = {}});
  ASSERT_TRUE(session.WaitForText("Wrapped text"));
  session.Resize(60, 20);
  EXPECT_TRUE(session.WaitForText("Please enlarge the window to 80 x 25"))
      << session.Capture().Text();
  EXPECT_TRUE(session.Capture().RowText(0).starts_with("Line 9 "));
  session.Resize(80, 25);
  EXPECT_TRUE(session.WaitUntil([](const PaneScreen& screen) {
    return !screen.Contains("Please enlarge") && screen.RowText(24).starts_with("Row 25");
  })) << session.Capture().Text();
  // Larger: the screen stays at the top left, nothing beyond it. The pane already shows the
  // rows it had, so the screen is read only once the program's redraw after the resize has
  // come out: what the program writes from here on is copied to a file, and the redraw has
  // reached the last row once that holds its text.
  const std::string output = directory + "/after-resize";
  session.Tmux({"pipe-pane", "-O", "cat > '" + output + "'"});
  session.Resize(100, 30);
  for (int attempt = 0; attempt < 500 && ReadFileIfAny(output).find("Row 25") == std::string::npos;
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(ReadFileIfAny(output).find("Row 25"), std::string::npos)
      << "no redraw after the resize";
  ASSERT_TRUE(session.WaitUntil(
      [](const PaneScreen& screen) { return screen.RowText(24).starts_with("Row 25"); }));
  std::string wide = session.Tmux({"capture-pane", "-p"});
  std::vector<std::string> lines;
  std::stringstream stream(wide);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 25u) << wide;
  EXPECT_TRUE(lines[0].starts_with("Line 9")) << wide;
  EXPECT_TRUE(lines[24].starts_with("Row 25")) << wide;
  for (const std::string& line : lines) EXPECT_LE(line.find_last_not_of(' ') + 1, 80u) << line;
  session.SendKeys({"x"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace

namespace {

// The fatal error report, written while the terminal runs, lands on the screen at the console
// cursor and waits for a key.
TEST(TerminalScreen, FatalReportAppearsOnTheScreenAndWaitsForAKey) {
  const TemporaryDirectory temporary("znu-terminal");
  const std::string& directory = temporary.path();
  TmuxSession session(
      {.command = {Driver, "report"}, .workingDirectory = directory, .environment = {}});
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system")) << session.Capture().Text();
  PaneScreen screen = session.Capture();
  EXPECT_TRUE(screen.RowText(0).starts_with("Before the report "));
  EXPECT_TRUE(screen.RowText(2).starts_with("Error 05 occurred in module ZNUPDAT  at address "))
      << screen.Text();
  EXPECT_TRUE(screen.RowText(4).starts_with("Hit any key to return to system "));
  EXPECT_EQ(screen.At(2, 0).Attribute(), 0x07);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(session.Running());  // still waiting for the key
  // A resize during the wait redraws the report for the new size, and back.
  session.Resize(60, 20);
  EXPECT_TRUE(session.WaitForText("Please enlarge the window to 80 x 25"))
      << session.Capture().Text();
  session.Resize(80, 25);
  EXPECT_TRUE(session.WaitUntil([](const PaneScreen& screen) {
    return !screen.Contains("Please enlarge") &&
           screen.RowText(4).starts_with("Hit any key to return to system ");
  })) << session.Capture().Text();
  EXPECT_TRUE(session.Running());
  session.SendKeys({"a"});
  EXPECT_TRUE(session.WaitForExit().has_value());
}

}  // namespace

namespace {

// With no terminal at all (no controlling terminal, standard streams redirected) the program
// runs unseen, keys coming from standard input one byte each.
TEST(TerminalScreen, RunsHeadlessWithoutAnyTerminal) {
  const TemporaryDirectory temporary("znu-terminal");
  const std::string& directory = temporary.path();
  std::string command = "cd '" + directory + "' && printf 'a\\033q' | timeout 10 setsid -w '" +
                        Driver + "' keys > out 2>&1; echo $? > status";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(ReadFileIfAny(directory + "/status"), "0\n");
  EXPECT_EQ(ReadFileIfAny(directory + "/out"), "");  // nothing is drawn anywhere
}

}  // namespace

namespace {

// In a locale without UTF-8 frames still show as line drawing (the terminal's alternate
// character set), and the rest as plain ASCII.
TEST(TerminalScreen, FramesAreLineDrawingWithoutUtf8) {
  const TemporaryDirectory temporary("znu-terminal");
  const std::string& directory = temporary.path();
  TmuxSession session({.command = {Driver, "colours"},
                       .workingDirectory = directory,
                       .environment = {"LANG=C", "LC_ALL=C"}});
  ASSERT_TRUE(session.WaitForText("Wrapped text"));
  PaneScreen screen = session.Capture();
  ExpectSegment(screen, {23, 1, "Box ┌─┐ #▒▒█", 0x4E});
  ExpectSegment(screen, {23, 13, "Blink", 0x8F});
  session.SendKeys({"x"});
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace
