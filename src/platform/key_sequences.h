// The key decoder's escape sequences: the xterm, rxvt and Linux console forms that start with
// ESC [ or ESC O, turned into the PC's key texts (key_decoder.h tells the texts). Used by the
// decoder alone, which decides where a sequence starts.
#pragma once

#include <string>
#include <string_view>

#include "platform/key_decoding.h"

// The decoding that needs more bytes before it can say anything.
inline const KeyDecoding NeedMore{0, ""};

// The Alt bit of the xterm forms' modifiers (the parameter minus one).
constexpr int AltBit = 2;

// The text of an extended key: a zero byte, then its scan code.
std::string Extended(int scanCode);

// A character key reported with modifiers (the xterm "other keys" and CSI u forms, Alt with a
// character).
std::string CharacterKeyText(long code, int modifiers);

// A sequence that starts with ESC [ (bytes[0..1]), with extraModifiers from an ESC before it.
KeyDecoding DecodeCsi(std::string_view bytes, bool noMoreBytes, int extraModifiers);

// A sequence that starts with ESC O.
KeyDecoding DecodeSs3(std::string_view bytes, bool noMoreBytes, int extraModifiers);
