/*
 * Bytes below 80h are judged by their range, the others by decoding them in the LC_CTYPE character
 * set, so UseTheLocalesCharacterSet has to come before both the writing and the measuring.
 * PrintableText gives PrintableInto a buffer for the longest result and trims it.
 */
#include "console/printable_text.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

constexpr char Hex[] = "0123456789ABCDEF";

}  // namespace

void UseTheLocalesCharacterSet() {
  std::setlocale(LC_CTYPE, "");
}

std::size_t PrintableInto(std::string_view bytes, char* out, std::size_t room) {
  std::size_t length = 0;
  auto put = [&](const char* from, std::size_t count) {
    // length never passes room, so the subtraction cannot wrap. The cut may fall inside an escape:
    // with room 6, two ESC bytes give \x1B\x.
    const std::size_t taken = count < room - length ? count : room - length;
    std::memcpy(out + length, from, taken);
    length += taken;
  };
  auto escape = [&](unsigned char byte) {
    const char shown[4] = {'\\', 'x', Hex[byte >> 4], Hex[byte & 15]};
    put(shown, sizeof shown);
  };
  std::mbstate_t state{};
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) {
        escape(byte);
      } else {
        put(&bytes[at], 1);
      }
      ++at;
      continue;
    }
    wchar_t character = 0;
    const std::size_t used = std::mbrtowc(&character, bytes.data() + at, bytes.size() - at, &state);
    // mbrtowc reports an invalid or incomplete character as a huge size_t, which the second test
    // catches. The state is then reset, so that decoding starts afresh at the next byte.
    if (used == 0 || used > bytes.size() - at) {
      // No character of the set (or one cut short): the byte alone, escaped.
      state = std::mbstate_t{};
      escape(byte);
      ++at;
      continue;
    }
    if (std::iswprint(static_cast<wint_t>(character))) {
      put(bytes.data() + at, used);
    } else {
      // Every byte of an unprintable character is escaped: C2 85 in UTF-8 becomes \xC2\x85.
      for (std::size_t i = 0; i < used; ++i) escape(static_cast<unsigned char>(bytes[at + i]));
    }
    at += used;
  }
  return length;
}

std::string PrintableText(std::string_view bytes) {
  // Four is the length of one escape, the most a byte can grow to.
  std::string shown(bytes.size() * 4, '\0');
  shown.resize(PrintableInto(bytes, shown.data(), shown.size()));
  return shown;
}

int PrintableColumns(std::string_view shown) {
  int columns = 0;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < shown.size();) {
    wchar_t character = 0;
    const std::size_t used = std::mbrtowc(&character, shown.data() + at, shown.size() - at, &state);
    if (used == 0 || used > shown.size() - at) {
      state = std::mbstate_t{};
      ++columns;
      ++at;
      continue;
    }
    const int width = ::wcwidth(character);
    // wcwidth gives -1 for an unprintable character, which would otherwise lower the sum.
    columns += width < 0 ? 1 : width;
    at += used;
  }
  return columns;
}
