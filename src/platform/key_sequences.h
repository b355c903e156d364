// The key decoder's escape sequences: the xterm, rxvt and Linux console forms that start with
// ESC [ or ESC O, turned into the PC's key texts (key_decoder.h tells the texts). Used by the
// decoder alone, which decides where a sequence starts.
#pragma once

#include <string>
#include <string_view>

#include "platform/key_decoding.h"

// The decoding that needs more bytes before it can say anything.
inline const KeyDecoding NeedMore{0, ""};

// A sequence that starts with ESC [ (bytes[0..1]), with extraModifiers from an ESC before it.
KeyDecoding DecodeCsi(std::string_view bytes, bool noMoreBytes, int extraModifiers);

// A sequence that starts with ESC O.
KeyDecoding DecodeSs3(std::string_view bytes, bool noMoreBytes, int extraModifiers);
