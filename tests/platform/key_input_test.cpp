// Key decoding: byte sequences as terminals send them, written into a real pseudo-terminal and
// read back through the keyboard reader.
#include "platform/key_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/pseudo_terminal.h"

namespace {

std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

class KeyInputOnTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.Opened());
    SetKeyInputDescriptor(terminal_.Slave());
    SetKeyInputUtf8(true);
  }
  void TearDown() override { SetKeyInputDescriptor(STDIN_FILENO); }
  void Type(const std::string& bytes) { terminal_.Type(bytes); }
  // The next keystroke's text, waiting up to a second for it.
  KeyRead Next() { return ReadTerminalKey(1000); }

  PseudoTerminal terminal_;
};

struct KeyCase {
  const char* name;
  std::string bytes;
  std::string text;
};

// What xterm, tmux/screen, rxvt and the Linux console send, and the PC's code for each key.
const std::vector<KeyCase> KeyCases = {
    {"a", "a", "a"},
    {"Enter", "\r", "\r"},
    {"Ctrl+C", "\x03", "\x03"},
    {"Tab", "\t", "\t"},
    {"Backspace", "\x7f", "\b"},
    {"Ctrl+2", std::string(1, '\0'), Extended(3)},
    {"Shift+Tab", "\x1b[Z", Extended(15)},
    {"F1 (xterm)", "\x1bOP", Extended(59)},
    {"F4 (xterm)", "\x1bOS", Extended(62)},
    {"F1 (Linux console)", "\x1b[[A", Extended(59)},
    {"F5 (Linux console)", "\x1b[[E", Extended(63)},
    {"F1 (rxvt)", "\x1b[11~", Extended(59)},
    {"F5", "\x1b[15~", Extended(63)},
    {"F6", "\x1b[17~", Extended(64)},
    {"F10", "\x1b[21~", Extended(68)},
    {"F11", "\x1b[23~", Extended(133)},
    {"F12", "\x1b[24~", Extended(134)},
    {"Shift+F1", "\x1b[1;2P", Extended(84)},
    {"Shift+F1 (old xterm)", "\x1bO2P", Extended(84)},
    {"Shift+F10", "\x1b[21;2~", Extended(93)},
    {"Ctrl+F1", "\x1b[1;5P", Extended(94)},
    {"Ctrl+F10", "\x1b[21;5~", Extended(103)},
    {"Alt+F1", "\x1b[1;3P", Extended(104)},
    {"Alt+F10", "\x1b[21;3~", Extended(113)},
    {"Ctrl+Alt+F3 (Alt first)", "\x1b[1;7R", Extended(106)},
    {"Shift+F11", "\x1b[23;2~", Extended(135)},
    {"Shift+F12", "\x1b[24;2~", Extended(136)},
    {"Ctrl+F11", "\x1b[23;5~", Extended(137)},
    {"Ctrl+F12", "\x1b[24;5~", Extended(138)},
    {"Alt+F11", "\x1b[23;3~", Extended(139)},
    {"Alt+F12", "\x1b[24;3~", Extended(140)},
    {"Home", "\x1b[H", Extended(71)},
    {"Home (application)", "\x1bOH", Extended(71)},
    {"Home (tmux, Linux)", "\x1b[1~", Extended(71)},
    {"Home (rxvt)", "\x1b[7~", Extended(71)},
    {"Up", "\x1b[A", Extended(72)},
    {"Up (application)", "\x1bOA", Extended(72)},
    {"PgUp", "\x1b[5~", Extended(73)},
    {"Left", "\x1b[D", Extended(75)},
    {"Right", "\x1b[C", Extended(77)},
    {"End", "\x1b[F", Extended(79)},
    {"End (tmux, Linux)", "\x1b[4~", Extended(79)},
    {"Down", "\x1b[B", Extended(80)},
    {"PgDn", "\x1b[6~", Extended(81)},
    {"Ins", "\x1b[2~", Extended(82)},
    {"Del", "\x1b[3~", Extended(83)},
    {"Shift+Up is Up", "\x1b[1;2A", Extended(72)},
    {"Ctrl+Left", "\x1b[1;5D", Extended(115)},
    {"Ctrl+Left (rxvt)", "\x1bOd", Extended(115)},
    {"Ctrl+Right", "\x1b[1;5C", Extended(116)},
    {"Ctrl+End", "\x1b[1;5F", Extended(117)},
    {"Ctrl+PgDn", "\x1b[6;5~", Extended(118)},
    {"Ctrl+PgDn (rxvt)", "\x1b[6^", Extended(118)},
    {"Ctrl+Home", "\x1b[1;5H", Extended(119)},
    {"Alt+X", "\x1bx", Extended(45)},
    {"Alt+Shift+X", "\x1bX", Extended(45)},
    {"Alt+Q", "\x1bq", Extended(16)},
    {"Alt+M", "\x1bm", Extended(50)},
    {"Alt+X (CSI u)", "\x1b[120;3u", Extended(45)},
    {"Ctrl+A (modifyOtherKeys)", "\x1b[27;5;97~", "\x01"},
    {"Ctrl+2 (modifyOtherKeys)", "\x1b[27;5;50~", Extended(3)},
    {"Ctrl+2 (CSI u)", "\x1b[50;5u", Extended(3)},
    {"Alt+F1 as ESC ESC sequence", "\x1b\x1bOP", Extended(104)},
    {"e acute (UTF-8)", "\xc3\xa9", "\x82"},
    {"box drawing typed (UTF-8)", "\xe2\x95\x90", "\xcd"},
};

TEST_F(KeyInputOnTerminal, KeySequencesGiveThePcKeyCodes) {
  for (const KeyCase& key : KeyCases) {
    Type(key.bytes);
    KeyRead read = Next();
    EXPECT_EQ(read.status, KeyReadStatus::Key) << key.name;
    EXPECT_EQ(read.text, key.text) << key.name;
    EXPECT_EQ(ReadTerminalKey(0).status, KeyReadStatus::NoKey) << key.name << ": bytes left over";
  }
}

// Keys the program has no code for are consumed whole: nothing of them leaks out as characters.
const std::vector<KeyCase> KeysWithoutCode = {
    {"Alt+1",
     "\x1b"
     "1",
     ""},
    {"Ctrl+PgUp", "\x1b[5;5~", ""},
    {"Ctrl+Up", "\x1b[1;5A", ""},
    {"Alt+Left", "\x1b[1;3D", ""},
    {"keypad 5", "\x1b[E", ""},
    {"unknown CSI", "\x1b[99~", ""},
    {"bracketed paste start", "\x1b[200~", ""},
    {"private CSI", "\x1b[?1;2c", ""},
    {"F13", "\x1b[25~", ""},
    {"character outside code page 437", "\xe2\x82\xac", ""},
};

TEST_F(KeyInputOnTerminal, KeysWithoutCodeAreConsumedAndGiveNothing) {
  for (const KeyCase& key : KeysWithoutCode) {
    Type(key.bytes);
    KeyRead read = Next();
    EXPECT_EQ(read.status, KeyReadStatus::Key) << key.name;
    EXPECT_EQ(read.text, "") << key.name;
    Type("z");  // the next key comes through untouched
    EXPECT_EQ(Next().text, "z") << key.name;
  }
}

TEST_F(KeyInputOnTerminal, KeyWithoutCodeIsSkippedForTheKeyTypedAfterIt) {
  Type("\x1b[5;5~\x1bOP");  // Ctrl+PgUp, then F1, both waiting
  EXPECT_EQ(Next().text, Extended(59));
}

TEST_F(KeyInputOnTerminal, LoneEscapeIsEscapeAfterTheWait) {
  Type("\x1b");
  KeyRead read = Next();
  EXPECT_EQ(read.status, KeyReadStatus::Key);
  EXPECT_EQ(read.text, "\x1b");
  // A letter typed later is a key of its own, not Alt with the letter.
  usleep((EscapeWaitMilliseconds + 50) * 1000);
  Type("x");
  EXPECT_EQ(Next().text, "x");
}

TEST_F(KeyInputOnTerminal, UnfinishedSequenceIsDroppedWhole) {
  Type("\x1b[1;5");
  EXPECT_EQ(Next().text, "");
  Type("A");
  EXPECT_EQ(Next().text, "A");
}

TEST_F(KeyInputOnTerminal, SequenceSplitAcrossWritesIsOneKey) {
  Type("\x1b[2");
  usleep(10 * 1000);
  Type("1;2~");
  EXPECT_EQ(Next().text, Extended(93));
}

TEST_F(KeyInputOnTerminal, TwoEscapesAreTwoEscapeKeys) {
  Type("\x1b\x1b");
  EXPECT_EQ(Next().text, "\x1b");
  EXPECT_EQ(Next().text, "\x1b");
}

TEST_F(KeyInputOnTerminal, NothingTypedIsNoKeyAfterTheWait) {
  EXPECT_EQ(ReadTerminalKey(5).status, KeyReadStatus::NoKey);
}

TEST_F(KeyInputOnTerminal, ClosedTerminalEndsTheInput) {
  terminal_.CloseMaster();  // the terminal window is closed: a hang-up
  EXPECT_EQ(Next().status, KeyReadStatus::Ended);
  EXPECT_EQ(Next().status, KeyReadStatus::Ended);
}

TEST_F(KeyInputOnTerminal, TerminalDescriptionSequencesAreDecoded) {
  AddKeySequence("\x1b[[Z9", Extended(60));  // a made-up F2 of some terminal
  Type("\x1b[[Z9");
  EXPECT_EQ(Next().text, Extended(60));
}

}  // namespace
