#include "platform/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/key_decoder.h"
#include "platform/signals.h"

namespace {

bool InputIsUtf8 = false;
std::string PendingBytes;
KeySequenceTable KnownSequences;
bool InsidePaste = false;

KeyDecoderSetup DecoderSetup() {
  return KeyDecoderSetup{KnownSequences, InputIsUtf8};
}

enum class Fill { Some, None, Ended };

// Waits up to waitMilliseconds for input and appends what is there to PendingBytes. The wait
// sleeps in poll; a resize or another signal wakes it (through the signal wake-up descriptor).
Fill ReadMore(int waitMilliseconds) {
  pollfd requests[2] = {{STDIN_FILENO, POLLIN, 0}, {SignalWakeDescriptor(), POLLIN, 0}};
  nfds_t count = requests[1].fd >= 0 ? 2 : 1;
  int ready = poll(requests, count, waitMilliseconds);
  if (ready < 0) return errno == EINTR || errno == EAGAIN ? Fill::None : Fill::Ended;
  if (ready == 0) return Fill::None;
  if (count == 2 && requests[1].revents != 0) DrainSignalWakes();
  if (requests[0].revents & POLLIN) {
    char chunk[256];
    ssize_t bytes = read(STDIN_FILENO, chunk, sizeof chunk);
    if (bytes > 0) {
      PendingBytes.append(chunk, static_cast<std::size_t>(bytes));
      return Fill::Some;
    }
    if (bytes < 0 && (errno == EINTR || errno == EAGAIN)) return Fill::None;
    return Fill::Ended;
  }
  if (requests[0].revents != 0) return Fill::Ended;  // hang-up or error without data
  return Fill::None;
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Decodes one keystroke from PendingBytes, reading the rest of a sequence within the escape wait.
KeyDecoding TakeKeystroke() {
  KeyDecoding decoding = DecodeKeyBytes(PendingBytes, false, DecoderSetup());
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(EscapeWaitMilliseconds);
  while (decoding.consumed == 0) {
    int left = MillisecondsUntil(deadline);
    if (left == 0 || ReadMore(left) != Fill::Some) {
      decoding = DecodeKeyBytes(PendingBytes, true, DecoderSetup());
      break;
    }
    decoding = DecodeKeyBytes(PendingBytes, false, DecoderSetup());
  }
  if (decoding.consumed > PendingBytes.size()) decoding.consumed = PendingBytes.size();
  PendingBytes.erase(0, decoding.consumed);
  return decoding;
}

// Throws away the pasted text read so far; true once its end mark has gone by.
bool SkipPaste() {
  PasteScan scan = SkipPastedText(PendingBytes);
  PendingBytes.erase(0, scan.consumed);
  if (scan.ended) InsidePaste = false;
  return scan.ended;
}

}  // namespace

void AddKeySequence(const std::string& bytes, const std::string& text) {
  if (bytes.size() < 2 || bytes[0] != '\x1b') return;
  for (KeySequence& known : KnownSequences)
    if (known.bytes == bytes) {
      known.text = text;
      return;
    }
  KnownSequences.push_back(KeySequence{bytes, text});
}

void SetKeyInputUtf8(bool utf8) {
  InputIsUtf8 = utf8;
}

KeyRead ReadTerminalKey(int waitMilliseconds) {
  if (PendingBytes.empty() || InsidePaste) {
    Fill fill = ReadMore(waitMilliseconds);
    if (fill == Fill::Ended) return {KeyReadStatus::Ended, ""};
    if (fill == Fill::None && PendingBytes.empty()) return {KeyReadStatus::NoKey, ""};
  }
  while (true) {
    // Pasted text is read and dropped; what follows its end is typed again.
    if (InsidePaste && !SkipPaste()) return {KeyReadStatus::NoKey, ""};
    if (PendingBytes.empty()) return {KeyReadStatus::NoKey, ""};
    KeyDecoding decoding = TakeKeystroke();
    if (decoding.form == KeyForm::PasteStart) {
      InsidePaste = true;
      continue;
    }
    if (decoding.form == KeyForm::EscapePrefixed) return {KeyReadStatus::Key, decoding.text, true};
    if (!decoding.text.empty()) return {KeyReadStatus::Key, decoding.text};
    // A key without a code: the next keystroke already typed, if any, answers instead.
    if (PendingBytes.empty() && ReadMore(0) != Fill::Some) return {KeyReadStatus::Key, ""};
  }
}

bool MoreInputFollows(int waitMilliseconds) {
  if (!PendingBytes.empty() || InsidePaste) return true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
  while (true) {
    Fill fill = ReadMore(MillisecondsUntil(deadline));
    if (fill == Fill::Some) return true;
    // The terminal is gone: the next read says so.
    if (fill == Fill::Ended) return false;
    if (MillisecondsUntil(deadline) == 0) return false;
  }
}

void DiscardPendingKeyBytes() {
  PendingBytes.clear();
}

void DiscardWaitingKeys() {
  // A wake-up by a signal also reads as "no key": only two quiet reads in a row mean that
  // nothing is left.
  for (int quietReads = 0; quietReads < 2;) {
    KeyRead key = ReadTerminalKey(0);
    if (key.status == KeyReadStatus::Ended) return;
    quietReads = key.status == KeyReadStatus::Key ? 0 : quietReads + 1;
  }
}

char TakeTypedAheadByte(const std::string& wanted) {
  while (ReadMore(0) == Fill::Some) {
  }
  char first = 0;
  std::string kept;
  for (char byte : PendingBytes) {
    if (wanted.find(byte) == std::string::npos) {
      kept += byte;
    } else if (first == 0) {
      first = byte;
    }
  }
  PendingBytes = kept;
  return first;
}

int ReadStandardInputByte() {
  unsigned char byte = 0;
  while (true) {
    ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1) return byte;
    if (count < 0 && errno == EINTR) continue;
    return -1;
  }
}
