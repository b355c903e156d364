// PollKey on a pseudo-terminal as standard input, and on a pipe.
#include "console/poll_key.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/key_input.h"
#include "support/key_terminal.h"
#include "support/pseudo_terminal.h"

namespace {

class PollKeyOnTerminal : public KeysOnPseudoTerminal {
 protected:
  // Polls as a key loop does, up to a second.
  Text NextKey() {
    for (int poll = 0; poll < 200; ++poll)
      if (Text key = PollKey(); !key.empty()) return key;
    return "";
  }
};

TEST_F(PollKeyOnTerminal, NothingTypedIsTheEmptyText) {
  EXPECT_EQ(PollKey(), "");
}

TEST_F(PollKeyOnTerminal, KeysGiveTheirCodes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string key;
  };
  const Case cases[] = {
      {"Escape", "\x1b", "\x1b"},
      {"F1", "\x1bOP", std::string("\0\x3b", 2)},
      {"Enter", "\r", "\r"},
      {"Ctrl+C", "\x03", "\x03"},
  };
  for (const Case& c : cases) {
    Type(c.bytes);
    EXPECT_EQ(NextKey(), c.key) << c.name;
  }
}

TEST_F(PollKeyOnTerminal, KeyWithoutCodeGivesTheEmptyText) {
  Type(
      "\x1b"
      "1");  // Alt+1
  EXPECT_EQ(PollKey(), "");
  EXPECT_EQ(PollKey(), "");
}

// The terminal is opened inside the child: its window closed (the master side gone), reads
// fail, and the program must end rather than poll forever.
TEST(PollKeyOnClosedTerminal, EndsTheProgram) {
  EXPECT_EXIT(
      {
        PseudoTerminal terminal;
        if (!terminal.Opened()) _exit(99);
        dup2(terminal.Slave(), STDIN_FILENO);
        DiscardPendingKeyBytes();
        terminal.CloseMaster();
        for (int poll = 0; poll < 1000; ++poll) PollKey();
        _exit(98);  // still polling: the end was missed
      },
      ::testing::ExitedWithCode(0), "");
}

// Standard input a pipe: one byte per call, as it stands, and its end ends the program.
TEST(PollKeyOnPipe, OneBytePerCallThenTheEndEndsTheProgram) {
  EXPECT_EXIT(
      {
        int ends[2];
        if (pipe(ends) != 0) _exit(99);
        std::string input = "a\x1bOP\r";
        if (write(ends[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
          _exit(99);
        close(ends[1]);
        dup2(ends[0], STDIN_FILENO);
        while (true) {
          Text key = PollKey();
          std::fprintf(stderr, "[%d:%02X]", static_cast<int>(key.size()),
                       static_cast<unsigned char>(key[0]));
        }
      },
      ::testing::ExitedWithCode(0), "^\\[1:61\\]\\[1:1B\\]\\[1:4F\\]\\[1:50\\]\\[1:0D\\]$");
}

}  // namespace
