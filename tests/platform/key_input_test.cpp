// The keyboard reader on a real pseudo-terminal: what needs time or the terminal itself (the
// wait for the rest of a sequence, bytes split across writes, pastes, wake-ups, hang-up). The
// decoding of each key's bytes is tested on the decoder alone (key_decoder_test.cpp).
#include "platform/key_input.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/signals.h"
#include "support/key_terminal.h"
#include "support/pseudo_terminal.h"

namespace {

std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// The keys read as from a UTF-8 terminal.
class KeyInputOnTerminal : public KeysOnPseudoTerminal {
 protected:
  void SetUp() override {
    KeysOnPseudoTerminal::SetUp();
    SetKeyInputUtf8(true);
  }
  // The next keystroke's text, waiting up to a second for it.
  KeyRead Next() { return ReadTerminalKey(1000); }
};

TEST_F(KeyInputOnTerminal, LoneEscapeIsEscapeAfterTheWait) {
  Type("\x1b");
  KeyRead read = Next();
  EXPECT_EQ(read.status, KeyReadStatus::Key);
  EXPECT_EQ(read.text, "\x1b");
  EXPECT_FALSE(read.escapePrefixed);
  // A letter typed later is a key of its own, not Alt with the letter.
  usleep((EscapeWaitMilliseconds + 50) * 1000);
  Type("x");
  read = Next();
  EXPECT_EQ(read.text, "x");
  EXPECT_FALSE(read.escapePrefixed);
}

TEST_F(KeyInputOnTerminal, EscapeWithAKeyInOneWriteIsReportedAsSuch) {
  Type("\x1bq");
  KeyRead read = Next();
  EXPECT_EQ(read.text, Extended(16));
  EXPECT_TRUE(read.escapePrefixed);
  // Without a code (Alt+1) it is still reported, not skipped for the next key.
  Type(
      "\x1b"
      "1z");
  read = Next();
  EXPECT_EQ(read.status, KeyReadStatus::Key);
  EXPECT_EQ(read.text, "");
  EXPECT_TRUE(read.escapePrefixed);
  EXPECT_EQ(Next().text, "z");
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
  Type("\xe2\x95");  // a UTF-8 character split in two writes
  usleep(10 * 1000);
  Type("\x90");
  KeyRead read = Next();
  EXPECT_EQ(read.text, "\xcd");
  EXPECT_EQ(ReadTerminalKey(0).status, KeyReadStatus::NoKey);
}

TEST_F(KeyInputOnTerminal, KeyWithoutCodeIsSkippedForTheKeyTypedAfterIt) {
  Type("\x1b[5;5~\x1bOP");  // Ctrl+PgUp, then F1, both waiting
  EXPECT_EQ(Next().text, Extended(59));
}

// Ctrl+C and Ctrl+\ typed among other keys: the first of them is told and both are taken out,
// and the other keys come after in the order typed. Nothing of them typed: none is told.
TEST_F(KeyInputOnTerminal, TypedAheadGetOutBytesAreTakenOutOfTheKeys) {
  Type(
      "a\x1c"
      "b\x03"
      "c");
  usleep(20 * 1000);
  EXPECT_EQ(TakeTypedAheadByte("\x03\x1c"), '\x1c');
  for (const char* key : {"a", "b", "c"}) EXPECT_EQ(Next().text, key);
  Type("xy");
  usleep(20 * 1000);
  EXPECT_EQ(TakeTypedAheadByte("\x03\x1c"), '\0');
  EXPECT_EQ(Next().text, "x");
  EXPECT_EQ(Next().text, "y");
  EXPECT_EQ(Next().status, KeyReadStatus::NoKey);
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

// A paste arrives in pieces; none of it is a keystroke, and the key typed after it is.
TEST_F(KeyInputOnTerminal, PastedTextIsNeverAKey) {
  std::string text(1000, 'y');
  text[500] = '\x1b';  // an ESC inside the paste is pasted text too
  Type("\x1b[200~" + text.substr(0, 300));
  std::string rest = text.substr(300) + "\x1b[201~";
  // The end mark split across writes.
  Type(rest.substr(0, rest.size() - 3));
  Type(rest.substr(rest.size() - 3));
  Type("k");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  KeyRead read{KeyReadStatus::NoKey, ""};
  while (read.status == KeyReadStatus::NoKey && std::chrono::steady_clock::now() < deadline)
    read = Next();
  EXPECT_EQ(read.status, KeyReadStatus::Key);
  EXPECT_EQ(read.text, "k");
  EXPECT_EQ(ReadTerminalKey(0).status, KeyReadStatus::NoKey);
}

// A resize wakes a key wait that sleeps, even one long wait: the screen must be drawn again.
TEST(KeyInputWakeUp, ResizeEndsTheWaitWithNoKey) {
  EXPECT_EXIT(
      {
        PseudoTerminal terminal;
        if (!terminal.Opened()) _exit(99);
        InstallSignalHandling();
        dup2(terminal.Slave(), STDIN_FILENO);
        alarm(20);        // a wait that is not woken ends the child by SIGALRM
        raise(SIGWINCH);  // before the wait begins: its wake-up must not be lost
        KeyRead read = ReadTerminalKey(60 * 60 * 1000);
        if (read.status != KeyReadStatus::NoKey) _exit(2);
        terminal.Type("a");
        read = ReadTerminalKey(60 * 60 * 1000);
        _exit(read.text == "a" ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
