/*
 * Turns the escape sequence at the start of a byte buffer into a key text and the number of bytes
 * it takes up. DecodeCsi gathers the numeric parameters up to a final byte, then CsiText picks the
 * key from that byte and the modifiers; DecodeSs3 does both in one pass. The texts are built by
 * the functions of key_texts.h. Nothing is kept between calls: an unfinished sequence that may
 * still grow gives NeedMore, and the next call must get it again from its ESC.
 */
#include "platform/key_sequences.h"

#include <cstddef>
#include <string>
#include <vector>

#include "platform/key_texts.h"
#include "platform/scan_codes.h"

namespace {

// A sequence longer than this without its final byte is noise: it is dropped whole.
constexpr std::size_t LongestSequence = 64;
// The number of the mark that starts pasted text (bracketed paste): ESC [ 200 ~.
constexpr long PasteStartNumber = 200;

EditingKey KeyOfLetter(char final) {
  switch (final) {
    case 'A':
      return EditingKey::Up;
    case 'B':
      return EditingKey::Down;
    case 'C':
      return EditingKey::Right;
    case 'D':
      return EditingKey::Left;
    case 'H':
      return EditingKey::Home;
    case 'F':
      return EditingKey::End;
    default:
      return EditingKey::Other;
  }
}

EditingKey KeyOfTildeNumber(long number) {
  switch (number) {
    case 1:
    case 7:
      return EditingKey::Home;
    case 2:
      return EditingKey::Insert;
    case 3:
      return EditingKey::Delete;
    case 4:
    case 8:
      return EditingKey::End;
    case 5:
      return EditingKey::PageUp;
    case 6:
      return EditingKey::PageDown;
    default:
      return EditingKey::Other;
  }
}

// The numbers skip 16 and 22, so each run has its own offset: 15 gives F5, 17 gives F6, 21 gives
// F10 and 23 gives F11. The result 0 means no function key.
int FunctionKeyOfTildeNumber(long number) {
  if (number >= 11 && number <= 15) return static_cast<int>(number - 10);
  if (number >= 17 && number <= 21) return static_cast<int>(number - 11);
  if (number == 23 || number == 24) return static_cast<int>(number - 12);
  return 0;
}

struct Parameters {
  std::vector<long> values;
  // A parameter that is absent, empty (stored as -1) or 0 reads as the fallback.
  long At(std::size_t index, long fallback) const {
    return index < values.size() && values[index] > 0 ? values[index] : fallback;
  }
};

// The text of a complete CSI sequence, from its parameters and final byte.
std::string CsiText(const Parameters& parameters, char final, bool privatePrefix,
                    int extraModifiers) {
  if (privatePrefix) return "";
  int modifiers = extraModifiers;
  // The parameter is the modifier bits plus one: 5 gives 4, which is Ctrl. A missing one reads as
  // 1, so it adds no modifiers.
  auto modifierParameter = [&](std::size_t index) {
    return static_cast<int>(parameters.At(index, 1) - 1) & 0x0F;
  };
  switch (final) {
    case '~':
    case '^':    // rxvt: with Ctrl
    case '@':    // rxvt: with Ctrl and Shift
    case '$': {  // rxvt: with Shift
      long number = parameters.At(0, 0);
      if (final == '~') {
        // Here the character code comes third: ESC [ 27 ; 5 ; 99 ~ is Ctrl with 'c' (99) and gives
        // the byte 3.
        if (number == 27 && parameters.values.size() >= 3)
          return CharacterKeyText(parameters.values[2], modifierParameter(1) | modifiers);
        modifiers |= modifierParameter(1);
      }
      if (final == '^') modifiers |= ControlBit;
      if (final == '@') modifiers |= ControlBit | ShiftBit;
      if (final == '$') modifiers |= ShiftBit;
      if (int function = FunctionKeyOfTildeNumber(number))
        return FunctionKeyText(function, modifiers);
      return EditingKeyText(KeyOfTildeNumber(number), modifiers);
    }
    case 'u':
      // Without a code the fallback -1 makes CharacterKeyText give an empty text.
      return CharacterKeyText(parameters.At(0, -1), modifierParameter(1) | modifiers);
    case 'Z':
      return (modifierParameter(1) | modifiers) == 0 ? Extended(ScanCode::ShiftTab) : "";
    case 'P':
    case 'Q':
    case 'R':
    case 'S': {
      // The modifiers are the second parameter when there is one, else the first: ESC [ 1 ; 5 Q
      // and ESC [ 5 Q both give Ctrl+F2.
      std::size_t index = parameters.values.size() >= 2 ? 1 : 0;
      return FunctionKeyText(final - 'P' + 1, modifierParameter(index) | modifiers);
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: arrows with Shift
      // ShiftBit need not be added, as EditingKeyText gives the same text with Shift as without.
      return EditingKeyText(KeyOfLetter(static_cast<char>(final - 'a' + 'A')), modifiers);
    default: {
      std::size_t index = parameters.values.size() >= 2 ? 1 : 0;
      return EditingKeyText(KeyOfLetter(final), modifierParameter(index) | modifiers);
    }
  }
}

// Application keypad keys (ESC O p ... ESC O y and the like) give their characters.
std::string KeypadText(char final) {
  if (final >= 'p' && final <= 'y') return std::string(1, static_cast<char>('0' + final - 'p'));
  switch (final) {
    case 'M':
      return "\r";
    case 'j':
      return "*";
    case 'k':
      return "+";
    case 'l':
      return ",";
    case 'm':
      return "-";
    case 'n':
      return ".";
    case 'o':
      return "/";
    case 'X':
      return "=";
    default:
      return "";
  }
}

}  // namespace

// bytes start with ESC [.
KeyDecoding DecodeCsi(std::string_view bytes, bool noMoreBytes, int extraModifiers) {
  std::size_t position = 2;
  if (bytes.size() > position && bytes[position] == '[') {  // Linux console F1 to F5
    if (bytes.size() <= position + 1) return noMoreBytes ? KeyDecoding{bytes.size(), ""} : NeedMore;
    char final = bytes[position + 1];
    if (final >= 'A' && final <= 'E') return {4, FunctionKeyText(final - 'A' + 1, extraModifiers)};
    return {4, ""};
  }
  bool privatePrefix = false;
  Parameters parameters;
  // -1 means that no digit has come since the last separator.
  long current = -1;
  for (; position < bytes.size() && position < LongestSequence; ++position) {
    unsigned char byte = static_cast<unsigned char>(bytes[position]);
    if (byte >= '0' && byte <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (byte - '0');
      // The cap keeps a long run of digits from overflowing: ten times 100000 plus 9 still fits a
      // 32-bit long.
      if (current > 100000) current = 100000;
    } else if (byte == ';' || byte == ':') {
      parameters.values.push_back(current);
      current = -1;
    } else if (byte >= '<' && byte <= '?') {
      // The sequence will give no text, but it is still read to its final byte, so that its rest
      // is not taken for typed characters.
      privatePrefix = true;
    } else if (byte == '$' && current >= 0) {  // rxvt's Shift form ends with '$'
      parameters.values.push_back(current);
      return {position + 1, CsiText(parameters, '$', privatePrefix, extraModifiers)};
    } else if (byte >= 0x20 && byte <= 0x2F) {
      privatePrefix = true;  // intermediate bytes: no key form uses them
    } else if (byte >= 0x40 && byte <= 0x7E) {
      if (current >= 0 || !parameters.values.empty()) parameters.values.push_back(current);
      if (byte == '~' && !privatePrefix && extraModifiers == 0 && parameters.values.size() == 1 &&
          parameters.values[0] == PasteStartNumber)
        return {position + 1, "", KeyForm::PasteStart};
      return {position + 1,
              CsiText(parameters, static_cast<char>(byte), privatePrefix, extraModifiers)};
    } else {
      // A byte that cannot belong to the sequence: drop what came before it.
      return {position, ""};
    }
  }
  // Tested before asking for more bytes, or a sequence without a final byte would be waited for
  // however long it grew.
  if (position >= LongestSequence) return {position, ""};
  if (!noMoreBytes) return NeedMore;
  // ESC [ alone is Alt with '[': no code. An unfinished sequence goes whole.
  return {bytes.size(), "", bytes.size() == 2 ? KeyForm::EscapePrefixed : KeyForm::Plain};
}

// bytes start with ESC O.
KeyDecoding DecodeSs3(std::string_view bytes, bool noMoreBytes, int extraModifiers) {
  std::size_t position = 2;
  int modifiers = extraModifiers;
  while (position < bytes.size() && bytes[position] >= '0' && bytes[position] <= '9' &&
         position < 8) {
    // Digits before the final byte carry modifiers, again plus one: ESC O 5 P gives 5 - 1 = 4, so
    // Ctrl+F1.
    modifiers |= (bytes[position] - '0' - 1) & 0x0F;
    ++position;
  }
  if (position >= bytes.size()) {
    if (!noMoreBytes) return NeedMore;
    if (bytes.size() == 2) return {2, CharacterKeyText('O', AltBit), KeyForm::EscapePrefixed};
    return {bytes.size(), ""};
  }
  char final = bytes[position];
  ++position;
  if (final >= 'P' && final <= 'S') return {position, FunctionKeyText(final - 'P' + 1, modifiers)};
  if (final >= 'a' && final <= 'd')  // rxvt: arrows with Ctrl
    return {position, EditingKeyText(KeyOfLetter(final - 'a' + 'A'), modifiers | ControlBit)};
  EditingKey key = KeyOfLetter(final);
  if (key != EditingKey::Other) return {position, EditingKeyText(key, modifiers)};
  // Keypad characters have no form with modifiers: the bytes are taken all the same, with an empty
  // text.
  return {position, modifiers ? "" : KeypadText(final)};
}
