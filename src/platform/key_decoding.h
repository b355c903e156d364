// What the key decoder (key_decoder.h) finds at the start of a terminal's bytes: one keystroke,
// how many bytes it took and how it came.
#pragma once

#include <cstddef>
#include <string>

// How the key came. EscapePrefixed: ESC followed at once by more bytes taken as Alt with a key,
// which a terminal also sends when ESC was typed just ahead of that key. PasteStart: the
// terminal's mark that pasted text follows (bracketed paste); the text is not keystrokes.
enum class KeyForm { Plain, EscapePrefixed, PasteStart };

// What DecodeKeyBytes found at the start of the bytes. consumed == 0 means the bytes are the
// beginning of a longer sequence and more must be read (or the wait for them must end).
struct KeyDecoding {
  std::size_t consumed;
  std::string text;  // the key's code; empty for a key the program has no code for
  KeyForm form = KeyForm::Plain;
};
