/*
 * Builds the text of a key from its identity and modifier bits: a character or control byte, or a
 * zero byte with a scan code. An empty text means that the combination has no code. Alt is tested
 * before Ctrl throughout, and Meta counts as Alt.
 */
#include "platform/key_texts.h"

#include <string>

#include "platform/scan_codes.h"

namespace {

bool HasAlt(int modifiers) {
  return (modifiers & (AltBit | MetaBit)) != 0;
}

// Scan codes of the letter keys, for Alt with a letter.
int LetterScanCode(char letter) {
  // Both cases share a table entry: 'c' and 'C' use index 2. The result 0 tells callers that the
  // character is not a letter.
  if (letter >= 'a' && letter <= 'z') return ScanCode::AltLetters[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return ScanCode::AltLetters[letter - 'A'];
  return 0;
}

}  // namespace

std::string Extended(int scanCode) {
  // Built from a list of two characters, because a string made from a C string would end at the
  // zero byte.
  return std::string{'\0', static_cast<char>(scanCode)};
}

std::string FunctionKeyText(int number, int modifiers) {
  if (number < 1 || number > 12) return "";
  if (number <= 10) {
    // Adding the offset relies on consecutive scan codes from F1 to F10 in each group; F11 and F12
    // have their own bases.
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

std::string EditingKeyText(EditingKey key, int modifiers) {
  if (key == EditingKey::Other || HasAlt(modifiers)) return "";
  if (modifiers & ControlBit) {
    switch (key) {
      case EditingKey::Left:
        return Extended(ScanCode::ControlLeft);
      case EditingKey::Right:
        return Extended(ScanCode::ControlRight);
      case EditingKey::End:
        return Extended(ScanCode::ControlEnd);
      case EditingKey::PageDown:
        return Extended(ScanCode::ControlPageDown);
      case EditingKey::Home:
        return Extended(ScanCode::ControlHome);
      default:
        return "";
    }
  }
  // The order must match EditingKey, whose value is the index; Other has already returned, so the
  // index is at most 9.
  constexpr int PlainScanCodes[] = {
      ScanCode::Home, ScanCode::Up,   ScanCode::PageUp,   ScanCode::Left,   ScanCode::Right,
      ScanCode::End,  ScanCode::Down, ScanCode::PageDown, ScanCode::Insert, ScanCode::Delete};
  return Extended(PlainScanCodes[static_cast<int>(key)]);
}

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
  // The low five bits make the control byte: 'c' (0x63) and 'C' (0x43) both give 3. Ctrl with '1'
  // goes on to give plain '1'.
  if ((modifiers & ControlBit) && LetterScanCode(character))
    return std::string(1, static_cast<char>(character & 0x1F));
  if (code == 9 && (modifiers & ShiftBit)) return Extended(ScanCode::ShiftTab);
  return std::string(1, character);
}
