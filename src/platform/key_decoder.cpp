#include "platform/key_decoder.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace {

constexpr char Escape = '\x1b';
// A sequence longer than this without its final byte is noise: it is dropped whole.
constexpr std::size_t LongestSequence = 64;
// The marks around pasted text (bracketed paste).
constexpr std::string_view PasteEndMark = "\x1b[201~";
constexpr long PasteStartNumber = 200;

// Modifier bits as the xterm forms count them (the parameter minus one).
constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int ControlBit = 4;
constexpr int MetaBit = 8;

enum class Key { Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete, Other };

std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

bool HasAlt(int modifiers) {
  return (modifiers & (AltBit | MetaBit)) != 0;
}

// F1 to F12 with the PC's priority: Alt before Ctrl before Shift.
std::string FunctionKeyText(int number, int modifiers) {
  if (number < 1 || number > 12) return "";
  if (number <= 10) {
    const int offset = number - 1;
    if (HasAlt(modifiers)) return Extended(ScanCode::AltF1 + offset);
    if (modifiers & ControlBit) return Extended(ScanCode::ControlF1 + offset);
    if (modifiers & ShiftBit) return Extended(ScanCode::ShiftF1 + offset);
    return Extended(ScanCode::F1 + offset);
  }
  const int offset = number - 11;
  if (HasAlt(modifiers)) return Extended(ScanCode::AltF11 + offset);
  if (modifiers & ControlBit) return Extended(ScanCode::ControlF11 + offset);
  if (modifiers & ShiftBit) return Extended(ScanCode::ShiftF11 + offset);
  return Extended(ScanCode::F11 + offset);
}

// The cursor and editing keys: Shift gives the plain key, Ctrl only the five the program knows.
std::string EditingKeyText(Key key, int modifiers) {
  if (key == Key::Other || HasAlt(modifiers)) return "";
  if (modifiers & ControlBit) {
    switch (key) {
      case Key::Left:
        return Extended(ScanCode::ControlLeft);
      case Key::Right:
        return Extended(ScanCode::ControlRight);
      case Key::End:
        return Extended(ScanCode::ControlEnd);
      case Key::PageDown:
        return Extended(ScanCode::ControlPageDown);
      case Key::Home:
        return Extended(ScanCode::ControlHome);
      default:
        return "";
    }
  }
  constexpr int PlainScanCodes[] = {
      ScanCode::Home, ScanCode::Up,   ScanCode::PageUp,   ScanCode::Left,   ScanCode::Right,
      ScanCode::End,  ScanCode::Down, ScanCode::PageDown, ScanCode::Insert, ScanCode::Delete};
  return Extended(PlainScanCodes[static_cast<int>(key)]);
}

// Scan codes of the letter keys, for Alt with a letter.
int LetterScanCode(char letter) {
  if (letter >= 'a' && letter <= 'z') return ScanCode::AltLetters[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return ScanCode::AltLetters[letter - 'A'];
  return 0;
}

// A character key reported with modifiers (the xterm "other keys" and CSI u forms).
std::string CharacterKeyText(long code, int modifiers) {
  if (code < 0 || code > 0x7F) return "";
  char character = static_cast<char>(code);
  if (HasAlt(modifiers)) {
    int scanCode = LetterScanCode(character);
    return scanCode ? Extended(scanCode) : "";
  }
  // Ctrl+2 (Ctrl+@) has no character code on the PC: the byte 0 and scan code 3.
  if ((modifiers & ControlBit) && (character == '2' || character == '@'))
    return Extended(ScanCode::ControlTwo);
  if ((modifiers & ControlBit) && LetterScanCode(character))
    return std::string(1, static_cast<char>(character & 0x1F));
  if (code == 9 && (modifiers & ShiftBit)) return Extended(ScanCode::ShiftTab);
  return std::string(1, character);
}

Key KeyOfLetter(char final) {
  switch (final) {
    case 'A':
      return Key::Up;
    case 'B':
      return Key::Down;
    case 'C':
      return Key::Right;
    case 'D':
      return Key::Left;
    case 'H':
      return Key::Home;
    case 'F':
      return Key::End;
    default:
      return Key::Other;
  }
}

Key KeyOfTildeNumber(long number) {
  switch (number) {
    case 1:
    case 7:
      return Key::Home;
    case 2:
      return Key::Insert;
    case 3:
      return Key::Delete;
    case 4:
    case 8:
      return Key::End;
    case 5:
      return Key::PageUp;
    case 6:
      return Key::PageDown;
    default:
      return Key::Other;
  }
}

int FunctionKeyOfTildeNumber(long number) {
  if (number >= 11 && number <= 15) return static_cast<int>(number - 10);
  if (number >= 17 && number <= 21) return static_cast<int>(number - 11);
  if (number == 23 || number == 24) return static_cast<int>(number - 12);
  return 0;
}

struct Parameters {
  std::vector<long> values;
  long At(std::size_t index, long fallback) const {
    return index < values.size() && values[index] > 0 ? values[index] : fallback;
  }
};

// The text of a complete CSI sequence, from its parameters and final byte.
std::string CsiText(const Parameters& parameters, char final, bool privatePrefix,
                    int extraModifiers) {
  if (privatePrefix) return "";
  int modifiers = extraModifiers;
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
      return CharacterKeyText(parameters.At(0, -1), modifierParameter(1) | modifiers);
    case 'Z':
      return (modifierParameter(1) | modifiers) == 0 ? Extended(ScanCode::ShiftTab) : "";
    case 'P':
    case 'Q':
    case 'R':
    case 'S': {
      std::size_t index = parameters.values.size() >= 2 ? 1 : 0;
      return FunctionKeyText(final - 'P' + 1, modifierParameter(index) | modifiers);
    }
    case 'a':
    case 'b':
    case 'c':
    case 'd':  // rxvt: arrows with Shift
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

const KeyDecoding NeedMore{0, ""};

KeyDecoding Decode(std::string_view bytes, bool noMoreBytes, int extraModifiers,
                   const KeyDecoderSetup& setup);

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
  long current = -1;
  for (; position < bytes.size() && position < LongestSequence; ++position) {
    unsigned char byte = static_cast<unsigned char>(bytes[position]);
    if (byte >= '0' && byte <= '9') {
      current = (current < 0 ? 0 : current) * 10 + (byte - '0');
      if (current > 100000) current = 100000;
    } else if (byte == ';' || byte == ':') {
      parameters.values.push_back(current);
      current = -1;
    } else if (byte >= '<' && byte <= '?') {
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
  Key key = KeyOfLetter(final);
  if (key != Key::Other) return {position, EditingKeyText(key, modifiers)};
  return {position, modifiers ? "" : KeypadText(final)};
}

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
