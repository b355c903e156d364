#include "platform/key_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/cp437.h"

namespace {

constexpr char Escape = '\x1b';
// A sequence longer than this without its final byte is noise: it is dropped whole.
constexpr std::size_t LongestSequence = 64;

int InputDescriptor = STDIN_FILENO;
bool InputIsUtf8 = false;
std::string PendingBytes;
std::vector<std::pair<std::string, std::string>> KnownSequences;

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
    if (HasAlt(modifiers)) return Extended(103 + number);
    if (modifiers & ControlBit) return Extended(93 + number);
    if (modifiers & ShiftBit) return Extended(83 + number);
    return Extended(58 + number);
  }
  int offset = number - 11;
  if (HasAlt(modifiers)) return Extended(139 + offset);
  if (modifiers & ControlBit) return Extended(137 + offset);
  if (modifiers & ShiftBit) return Extended(135 + offset);
  return Extended(133 + offset);
}

// The cursor and editing keys: Shift gives the plain key, Ctrl only the five the program knows.
std::string EditingKeyText(Key key, int modifiers) {
  if (key == Key::Other || HasAlt(modifiers)) return "";
  if (modifiers & ControlBit) {
    switch (key) {
      case Key::Left:
        return Extended(115);
      case Key::Right:
        return Extended(116);
      case Key::End:
        return Extended(117);
      case Key::PageDown:
        return Extended(118);
      case Key::Home:
        return Extended(119);
      default:
        return "";
    }
  }
  constexpr int PlainScanCodes[] = {71, 72, 73, 75, 77, 79, 80, 81, 82, 83};
  return Extended(PlainScanCodes[static_cast<int>(key)]);
}

// Scan codes of the letter keys, for Alt with a letter.
int LetterScanCode(char letter) {
  constexpr int ScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (letter >= 'a' && letter <= 'z') return ScanCodes[letter - 'a'];
  if (letter >= 'A' && letter <= 'Z') return ScanCodes[letter - 'A'];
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
  if ((modifiers & ControlBit) && (character == '2' || character == '@')) return Extended(3);
  if ((modifiers & ControlBit) && LetterScanCode(character))
    return std::string(1, static_cast<char>(character & 0x1F));
  if (code == 9 && (modifiers & ShiftBit)) return Extended(15);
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
      return (modifierParameter(1) | modifiers) == 0 ? Extended(15) : "";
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

KeyDecoding Decode(std::string_view bytes, bool noMoreBytes, int extraModifiers);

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
  return {bytes.size(), ""};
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
    if (bytes.size() == 2) return {2, CharacterKeyText('O', AltBit)};  // Alt+O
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

// Length of the UTF-8 sequence a lead byte starts, 0 for a byte that cannot start one.
std::size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

KeyDecoding DecodeCharacter(std::string_view bytes, bool noMoreBytes) {
  unsigned char first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x00) return {1, Extended(3)};  // Ctrl+2 (Ctrl+@)
  if (first == 0x7F) return {1, "\b"};         // the Backspace key
  if (first < 0x80 || !InputIsUtf8) return {1, std::string(1, static_cast<char>(first))};
  std::size_t length = Utf8Length(first);
  if (length == 0) return {1, ""};
  char32_t codePoint = first & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) return noMoreBytes ? KeyDecoding{bytes.size(), ""} : NeedMore;
    unsigned char next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return {i, ""};
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  int character = UnicodeToCp437(codePoint);
  if (character < 0x80) return {length, ""};
  return {length, std::string(1, static_cast<char>(character))};
}

KeyDecoding DecodeKnownSequence(std::string_view bytes, bool noMoreBytes, bool& found) {
  found = true;
  bool partial = false;
  for (const auto& [sequence, text] : KnownSequences) {
    if (bytes.starts_with(sequence)) return {sequence.size(), text};
    if (std::string_view(sequence).starts_with(bytes)) partial = true;
  }
  found = partial && !noMoreBytes;
  return NeedMore;
}

KeyDecoding Decode(std::string_view bytes, bool noMoreBytes, int extraModifiers) {
  if (bytes.empty()) return NeedMore;
  if (bytes[0] != Escape) return DecodeCharacter(bytes, noMoreBytes);
  if (extraModifiers == 0) {
    bool found = false;
    KeyDecoding known = DecodeKnownSequence(bytes, noMoreBytes, found);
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
      KeyDecoding inner = Decode(bytes.substr(1), noMoreBytes, AltBit);
      if (inner.consumed == 0) return NeedMore;
      return {inner.consumed + 1, inner.text};
    }
    return {1, "\x1b"};
  }
  // Alt with a character key.
  unsigned char byte = static_cast<unsigned char>(second);
  if (byte >= 0x80 && InputIsUtf8) {
    KeyDecoding character = DecodeCharacter(bytes.substr(1), noMoreBytes);
    if (character.consumed == 0) return NeedMore;
    return {character.consumed + 1, ""};
  }
  return {2, CharacterKeyText(byte, AltBit)};
}

enum class Fill { Some, None, Ended };

// Waits up to waitMilliseconds for input and appends what is there to PendingBytes.
Fill ReadMore(int waitMilliseconds) {
  pollfd request{InputDescriptor, POLLIN, 0};
  int ready = poll(&request, 1, waitMilliseconds);
  if (ready < 0) return errno == EINTR || errno == EAGAIN ? Fill::None : Fill::Ended;
  if (ready == 0) return Fill::None;
  if (request.revents & POLLIN) {
    char chunk[256];
    ssize_t count = read(InputDescriptor, chunk, sizeof chunk);
    if (count > 0) {
      PendingBytes.append(chunk, static_cast<std::size_t>(count));
      return Fill::Some;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return Fill::None;
    return Fill::Ended;
  }
  return Fill::Ended;  // hang-up or error without data
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Decodes one keystroke from PendingBytes, reading the rest of a sequence within the escape wait.
KeyDecoding TakeKeystroke() {
  KeyDecoding decoding = Decode(PendingBytes, false, 0);
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(EscapeWaitMilliseconds);
  while (decoding.consumed == 0) {
    int left = MillisecondsUntil(deadline);
    if (left == 0 || ReadMore(left) != Fill::Some) {
      decoding = Decode(PendingBytes, true, 0);
      break;
    }
    decoding = Decode(PendingBytes, false, 0);
  }
  if (decoding.consumed > PendingBytes.size()) decoding.consumed = PendingBytes.size();
  PendingBytes.erase(0, decoding.consumed);
  return decoding;
}

}  // namespace

KeyDecoding DecodeKeyBytes(std::string_view bytes, bool noMoreBytes) {
  return Decode(bytes, noMoreBytes, 0);
}

void AddKeySequence(const std::string& bytes, const std::string& text) {
  if (bytes.size() < 2 || bytes[0] != Escape) return;
  for (auto& [sequence, known] : KnownSequences)
    if (sequence == bytes) {
      known = text;
      return;
    }
  KnownSequences.emplace_back(bytes, text);
}

void SetKeyInputUtf8(bool utf8) {
  InputIsUtf8 = utf8;
}

void SetKeyInputDescriptor(int descriptor) {
  InputDescriptor = descriptor;
  PendingBytes.clear();
}

KeyRead ReadTerminalKey(int waitMilliseconds) {
  if (PendingBytes.empty()) {
    Fill fill = ReadMore(waitMilliseconds);
    if (fill == Fill::Ended) return {KeyReadStatus::Ended, ""};
    if (fill == Fill::None) return {KeyReadStatus::NoKey, ""};
  }
  while (true) {
    KeyDecoding decoding = TakeKeystroke();
    if (!decoding.text.empty()) return {KeyReadStatus::Key, decoding.text};
    // A key without a code: the next keystroke already typed, if any, answers instead.
    if (PendingBytes.empty() && ReadMore(0) != Fill::Some) return {KeyReadStatus::Key, ""};
  }
}

void DiscardPendingKeyBytes() {
  PendingBytes.clear();
}

int ReadStandardInputByte() {
  unsigned char byte = 0;
  while (true) {
    ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1) return byte;
    if (count < 0 && errno == EINTR) continue;
    return -1;
  }
}
