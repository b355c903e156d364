/*
 * Both polls go through NextKey, which shows the screen and then reads either one byte from a file
 * or pipe, or one decoded key from a terminal with a bounded wait. The burst functions read the
 * terminal directly: KeyCameInABurst looks for more input after a key, and ThrowAwayBurst drains
 * it.
 */
#include "console/poll_key.h"

#include <chrono>

#include "console/run_error.h"
#include "platform/key_input.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace {

constexpr char EscapeCharacter = '\x1b';

// The input is over (its end, or a terminal that is gone): the end the place decides.
[[noreturn]] void EndOfInput() {
  const char* line = PlannedEndLine();
  EndProgram(PlannedEndStatus(), line != nullptr ? line : "");
}

Text NextKey(bool escapePrefixedIsEscape) {
  ShowScreen();
  if (!StandardInputIsTerminal()) {
    int byte = ReadStandardInputByte();
    if (byte < 0) EndOfInput();
    if (byte == SuspendKey) return Text();
    return Text(1, static_cast<char>(byte));
  }
  KeyRead key = ReadTerminalKey(PollKeyWaitMilliseconds);
  // A terminal that is gone (hang-up, end of input) ends the run rather than polling forever.
  if (key.status == KeyReadStatus::Ended) EndOfInput();
  // Tested before Ctrl+Z, so at a question a key that came behind ESC answers as ESC and does not
  // suspend, whatever its text.
  if (key.escapePrefixed && escapePrefixedIsEscape) return Text(1, EscapeCharacter);
  if (key.text == Text(1, SuspendKey)) {
    SuspendProcess();
    return Text();
  }
  return key.text;
}

}  // namespace

bool IsGetOutKey(const Text& key) {
  return key.size() == 1 &&
         (key[0] == InterruptKey || key[0] == QuitKey || key[0] == EndOfInputKey);
}

Text PollKey() {
  return NextKey(false);
}

Text PollAnswerKey() {
  return NextKey(true);
}

void DiscardTypedAheadKeys() {
  if (!StandardInputIsTerminal() || !TerminalActive()) return;
  // Shown before the discard: the other way round, a key typed between the two steps would answer
  // a screen not yet seen.
  ShowScreen();
  DiscardWaitingKeys();
}

bool KeyCameInABurst() {
  if (!StandardInputIsTerminal() || !TerminalActive()) return false;
  return MoreInputFollows(BurstFollowMilliseconds);
}

bool ThrowAwayBurst() {
  bool getOut = false;
  auto quietUntil =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(BurstQuietMilliseconds);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    quietUntil - std::chrono::steady_clock::now())
                    .count();
    // The cast drops fractions, so 0.6 ms left counts as 0 and ends the wait.
    if (left <= 0) break;
    KeyRead key = ReadTerminalKey(static_cast<int>(left));
    if (key.status == KeyReadStatus::Ended) break;  // the next key wait ends the program
    if (key.status == KeyReadStatus::Key) {
      if (IsGetOutKey(key.text)) getOut = true;
      // Only a key moves the deadline: keys at 0, 100 and 200 ms keep the loop going until 350 ms.
      quietUntil =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(BurstQuietMilliseconds);
    }
  }
  return getOut;
}
