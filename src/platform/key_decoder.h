// The bytes a terminal sends for keystrokes, turned into the PC's key codes (a character code,
// or the byte 0 followed by a scan code). A pure function: the terminal's own sequences and the
// locale come in as arguments, and nothing is read or remembered between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/key_decoding.h"

// An exact byte sequence from the terminal's description and the key text it gives; these are
// checked before the built-in forms.
struct KeySequence {
  std::string bytes;
  std::string text;
};
using KeySequenceTable = std::vector<KeySequence>;

struct KeyDecoderSetup {
  const KeySequenceTable& sequences;
  // The locale's character set is UTF-8: an unfinished UTF-8 sequence waits for its rest, and a
  // byte above 7Fh that starts none is 8-bit meta (Alt with the byte's low seven bits). In any
  // other locale such a byte is the character it stands for.
  bool utf8Locale;
};

// The character delivered for a typed character that code page 437 cannot show: the keystroke
// still counts, as a key that is not ESC.
constexpr char UnshownCharacter = '?';

// Decodes one keystroke from the start of bytes. With noMoreBytes (the wait for the rest of a
// sequence has ended) it always consumes something: a lone ESC is Escape, an unfinished
// sequence is consumed whole and gives nothing.
KeyDecoding DecodeKeyBytes(std::string_view bytes, bool noMoreBytes, const KeyDecoderSetup& setup);

// Inside pasted text: how many bytes at the start belong to the paste, its end mark included,
// and whether the end mark was among them. Bytes that may be the start of the end mark stay.
struct PasteScan {
  std::size_t consumed;
  bool ended;
};
PasteScan SkipPastedText(std::string_view bytes);
