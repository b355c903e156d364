#include "console/poll_key.h"

#include "console/run_error.h"
#include "platform/key_input.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr char EscapeCharacter = '\x1b';

Text NextKey(bool escapePrefixedIsEscape) {
  ShowScreen();
  if (!StandardInputIsTerminal()) {
    int byte = ReadStandardInputByte();
    if (byte < 0) EndProgram();
    return Text(1, static_cast<char>(byte));
  }
  KeyRead key = ReadTerminalKey(PollKeyWaitMilliseconds);
  // A terminal that is gone (hang-up, end of input) ends the run rather than polling forever.
  if (key.status == KeyReadStatus::Ended) EndProgram();
  if (key.escapePrefixed && escapePrefixedIsEscape) return Text(1, EscapeCharacter);
  return key.text;
}

}  // namespace

Text PollKey() {
  return NextKey(false);
}

Text PollAnswerKey() {
  return NextKey(true);
}
