#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/key_sequences.h"
#include "platform/key_texts.h"
#include "platform/scan_codes.h"

namespace {

constexpr char Escape = '\x1b';
// The mark that ends pasted text (bracketed paste).
constexpr std::string_view PasteEndMark = "\x1b[201~";

// Length of the well-formed UTF-8 sequence a lead byte starts (0 for a byte that starts none),
// and the range its second byte must lie in: no overlong forms, no surrogates, nothing past
// U+10FFFF.
struct Utf8Lead {
  std::size_t length;
  unsigned char secondLow;
  unsigned char secondHigh;
};

Utf8Lead Utf8LeadOf(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// A byte above 7Fh on its own, not part of a UTF-8 character.
KeyDecoding LoneHighByte(unsigned char byte, const KeyDecoderSetup& setup) {
  if (!setup.utf8Locale) return {1, std::string(1, static_cast<char>(byte))};
  // 8-bit meta: Alt with a letter has a code, Alt with anything else none.
  return {1, CharacterKeyText(byte & 0x7F, AltBit)};
}

// A typed character as its code page 437 code. One the code page cannot show, or shows only
// among the control codes (where ESC lies), is UnshownCharacter.
std::string CharacterText(char32_t codePoint) {
  int character = UnicodeToCp437(codePoint);
  if (character < 0x80) return std::string(1, UnshownCharacter);
  return std::string(1, static_cast<char>(character));
}

KeyDecoding DecodeCharacter(std::string_view bytes, bool noMoreBytes,
                            const KeyDecoderSetup& setup) {
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x00) return {1, Extended(ScanCode::ControlTwo)};
  if (first == 0x7F) return {1, "\b"};  // the Backspace key
  if (first < 0x80) return {1, std::string(1, static_cast<char>(first))};
  // A well-formed UTF-8 character is one keystroke in every locale (a terminal sends it in one
  // piece); only in a UTF-8 locale is the rest of an unfinished one waited for.
  Utf8Lead lead = Utf8LeadOf(first);
  if (lead.length == 0) return LoneHighByte(first, setup);
  char32_t codePoint = first & (0xFF >> (lead.length + 1));
  for (std::size_t i = 1; i < lead.length; ++i) {
    if (i >= bytes.size()) {
      if (setup.utf8Locale && !noMoreBytes) return NeedMore;
      return LoneHighByte(first, setup);
    }
    unsigned char next = static_cast<unsigned char>(bytes[i]);
    unsigned char low = i == 1 ? lead.secondLow : 0x80;
    unsigned char high = i == 1 ? lead.secondHigh : 0xBF;
    if (next < low || next > high) return LoneHighByte(first, setup);
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  return {lead.length, CharacterText(codePoint)};
}

KeyDecoding DecodeKnownSequence(std::string_view bytes, bool noMoreBytes,
                                const KeySequenceTable& sequences, bool& found) {
  found = true;
  bool partial = false;
  for (const KeySequence& sequence : sequences) {
    if (sequence.bytes.size() < 2 || sequence.bytes[0] != Escape) continue;
    if (bytes.starts_with(sequence.bytes)) return {sequence.bytes.size(), sequence.text};
    if (std::string_view(sequence.bytes).starts_with(bytes)) partial = true;
  }
  found = partial && !noMoreBytes;
  return NeedMore;
}

KeyDecoding Decode(std::string_view bytes, bool noMoreBytes, int extraModifiers,
                   const KeyDecoderSetup& setup) {
  if (bytes.empty()) return NeedMore;
  if (bytes[0] != Escape) return DecodeCharacter(bytes, noMoreBytes, setup);
  if (extraModifiers == 0) {
    bool found = false;
    KeyDecoding known = DecodeKnownSequence(bytes, noMoreBytes, setup.sequences, found);
    if (found) return known;
  }
  if (bytes.size() == 1) return noMoreBytes ? KeyDecoding{1, "\x1b"} : NeedMore;
  char second = bytes[1];
  if (second == '[') return DecodeCsi(bytes, noMoreBytes, extraModifiers);
  if (second == 'O') return DecodeSs3(bytes, noMoreBytes, extraModifiers);
  if (extraModifiers) return {2, ""};  // ESC ESC followed by something that is not a sequence
  if (second == Escape) {
    // Alt with a key sequence (ESC ESC [ ...), else two presses of Escape.
    if (bytes.size() == 2) return noMoreBytes ? KeyDecoding{1, "\x1b"} : NeedMore;
    if (bytes[2] == '[' || bytes[2] == 'O') {
      KeyDecoding inner = Decode(bytes.substr(1), noMoreBytes, AltBit, setup);
      if (inner.consumed == 0) return NeedMore;
      return {inner.consumed + 1, inner.text, KeyForm::EscapePrefixed};
    }
    return {1, "\x1b"};
  }
  // Alt with a character key.
  unsigned char byte = static_cast<unsigned char>(second);
  if (byte >= 0x80) {
    KeyDecoding character = DecodeCharacter(bytes.substr(1), noMoreBytes, setup);
    if (character.consumed == 0) return NeedMore;
    return {character.consumed + 1, "", KeyForm::EscapePrefixed};
  }
  return {2, CharacterKeyText(byte, AltBit), KeyForm::EscapePrefixed};
}

}  // namespace

KeyDecoding DecodeKeyBytes(std::string_view bytes, bool noMoreBytes, const KeyDecoderSetup& setup) {
  return Decode(bytes, noMoreBytes, 0, setup);
}

PasteScan SkipPastedText(std::string_view bytes) {
  std::size_t end = bytes.find(PasteEndMark);
  if (end != std::string_view::npos) return {end + PasteEndMark.size(), true};
  // Keep a tail that may be the first bytes of the end mark, split across reads.
  std::size_t keep = std::min(bytes.size(), PasteEndMark.size() - 1);
  while (keep > 0 && !PasteEndMark.starts_with(bytes.substr(bytes.size() - keep))) --keep;
  return {bytes.size() - keep, false};
}
