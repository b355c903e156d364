/*
 * Gives a code page 437 byte two independent routes to the screen. On a Unicode terminal the byte
 * is looked up in the glyph tables and the resulting code point is then encoded as UTF-8.
 * Elsewhere the byte becomes a line drawing piece paired with an ASCII character. The reverse
 * lookup searches through the forward one, so the two share the same tables. Nothing here keeps
 * state, so the functions can be called in any order.
 */
#include "platform/cp437.h"

#include <array>
#include <cstring>

namespace {

// Glyphs of 00h-1Fh (00h shows as a blank).
constexpr char32_t LowGlyphs[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Glyphs of 80h-FFh.
constexpr char32_t HighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Plain ASCII stand-ins for 80h-FFh: accented letters lose their accent, the rest is the
// closest shape. Line drawing entries are only used without an alternate character set.
constexpr char HighAscii[] =
    "CueaaaaceeeiiiAA"   // 80
    "EaAooouuyOUcLYPf"   // 90
    "aiounNao?--42!<>"   // A0
    "###|++++++|+++++"   // B0
    "++++-++++++++=++"   // C0
    "+++++++++++#####"   // D0
    "aBgpSsutFTOdifen"   // E0
    "=+><()/=o.. n2# ";  // F0

constexpr char LowAscii[] = " @@****o#o#mf!!*><|!PS_|^v><L-^v";
static_assert(sizeof(HighAscii) == 129 && sizeof(LowAscii) == 33);

// Folds single, double and mixed lines into one style, as the pieces have no other: C4h (single)
// and CDh (double) both give Horizontal. Half blocks likewise become the full block, and the
// darkest shade shares a piece with the medium one.
LinePiece PieceOf(std::uint8_t character) {
  switch (character) {
    case 0xB0:
      return LinePiece::LightShade;
    case 0xB1:
    case 0xB2:
      return LinePiece::MediumShade;
    case 0xDB:
    case 0xDC:
    case 0xDD:
    case 0xDE:
    case 0xDF:
      return LinePiece::FullBlock;
    case 0xC4:
    case 0xCD:
      return LinePiece::Horizontal;
    case 0xB3:
    case 0xBA:
      return LinePiece::Vertical;
    case 0xDA:
    case 0xC9:
    case 0xD5:
    case 0xD6:
      return LinePiece::TopLeft;
    case 0xBF:
    case 0xBB:
    case 0xB8:
    case 0xB7:
      return LinePiece::TopRight;
    case 0xC0:
    case 0xC8:
    case 0xD4:
    case 0xD3:
      return LinePiece::BottomLeft;
    case 0xD9:
    case 0xBC:
    case 0xBE:
    case 0xBD:
      return LinePiece::BottomRight;
    case 0xC3:
    case 0xCC:
    case 0xC6:
    case 0xC7:
      return LinePiece::TeeLeft;
    case 0xB4:
    case 0xB9:
    case 0xB5:
    case 0xB6:
      return LinePiece::TeeRight;
    case 0xC2:
    case 0xCB:
    case 0xD1:
    case 0xD2:
      return LinePiece::TeeTop;
    case 0xC1:
    case 0xCA:
    case 0xCF:
    case 0xD0:
      return LinePiece::TeeBottom;
    case 0xC5:
    case 0xCE:
    case 0xD7:
    case 0xD8:
      return LinePiece::Cross;
    default:
      return LinePiece::None;
  }
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t character) {
  if (character < 0x20) return LowGlyphs[character];
  // Must come before the ASCII test below, which would return 7Fh unchanged, a control code
  // instead of a glyph.
  if (character == 0x7F) return 0x2302;
  if (character < 0x80) return character;
  return HighGlyphs[character - 0x80];
}

int UnicodeToCp437(char32_t codePoint) {
  // Besides sparing the search, this settles the blank: 00h and 20h share the glyph 0020h, and the
  // loop would find 00h first.
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  // The counter is an int because a byte would wrap at 255 and never end the loop. A control code
  // point such as 0Ah is no byte's glyph, so it gives -1.
  for (int character = 0; character < 256; ++character)
    if (Cp437ToUnicode(static_cast<std::uint8_t>(character)) == codePoint) return character;
  return -1;
}

Cp437Fallback Cp437ToFallback(std::uint8_t character) {
  if (character < 0x20) return {LinePiece::None, LowAscii[character]};
  if (character == 0x7F) return {LinePiece::None, '^'};
  if (character < 0x80) return {LinePiece::None, static_cast<char>(character)};
  // Both forms are filled in, so C4h gives Horizontal and '-'. For a letter such as 80h the piece
  // is None and only 'C' counts.
  return {PieceOf(character), HighAscii[character - 0x80]};
}

// Needs room for up to three bytes at out and writes no terminating zero; the caller must use the
// returned length.
std::size_t EncodeUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  // Two bytes carry 5 + 6 bits: E9h becomes C3h A9h.
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  // Three bytes carry 4 + 6 + 6 bits: 2500h becomes E2h 94h 80h. From 10000h on, the top bits
  // would spill into the marker of the first byte, hence the limit on the argument.
  out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 3;
}
