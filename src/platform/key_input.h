// The keyboard on a terminal: reads the bytes a terminal sends for each keystroke and turns
// them into the PC's key codes (a character code, or the byte 0 followed by a scan code).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How long a lone ESC byte waits for the rest of a key sequence before it counts as Escape.
constexpr int EscapeWaitMilliseconds = 50;

// What DecodeKeyBytes found at the start of the pending bytes. consumed == 0 means the bytes
// are the beginning of a longer sequence and more must be read (or the wait ended).
struct KeyDecoding {
  std::size_t consumed;
  std::string text;  // the key's code; empty for a key the program has no code for
};

// Decodes one keystroke from the start of bytes. With noMoreBytes (the wait for the rest of a
// sequence has ended) it always consumes something: a lone ESC is Escape, an unfinished
// sequence is consumed whole and gives nothing.
KeyDecoding DecodeKeyBytes(std::string_view bytes, bool noMoreBytes);

// Makes an exact byte sequence (from the terminal's description) give the key text; checked
// before the built-in forms.
void AddKeySequence(const std::string& bytes, const std::string& text);

// Whether characters above 7Fh arrive as UTF-8 (they are then mapped into code page 437).
void SetKeyInputUtf8(bool utf8);

// The terminal the keys come from (standard input unless told otherwise).
void SetKeyInputDescriptor(int descriptor);

enum class KeyReadStatus {
  NoKey,  // nothing was typed within the wait
  Key,    // a keystroke was taken; its text may be empty (a key without a code)
  Ended,  // the terminal is gone (end of input, hang-up, read error)
};

struct KeyRead {
  KeyReadStatus status;
  std::string text;
};

// Waits up to waitMilliseconds for a keystroke and decodes it.
KeyRead ReadTerminalKey(int waitMilliseconds);

// Forgets the bytes already read but not yet decoded.
void DiscardPendingKeyBytes();

// One byte of standard input when it is a file or a pipe, waiting for it; -1 at its end.
int ReadStandardInputByte();
