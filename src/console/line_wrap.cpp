#include "console/line_wrap.h"

#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

bool ContinuationByte(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Where the character at `at` ends, and the columns it takes on the screen: in a locale of
// several bytes a character (UTF-8), by its width there (a wide one two, a combining one none);
// otherwise, and for bytes that are no character there, a byte of UTF-8 with the continuation
// bytes after it counts one column, as a terminal in UTF-8 shows it.
std::size_t NextCharacter(std::string_view line, std::size_t at, int* columns) {
  if (MB_CUR_MAX > 1) {
    wchar_t character = 0;
    std::mbstate_t state{};
    const std::size_t used = std::mbrtowc(&character, line.data() + at, line.size() - at, &state);
    if (used != 0 && used <= line.size() - at) {
      const int width = ::wcwidth(character);
      *columns = width < 0 ? 1 : width;
      return at + used;
    }
  }
  std::size_t next = at + 1;
  while (next < line.size() && ContinuationByte(line[next])) ++next;
  *columns = 1;
  return next;
}

// A blank between two words, where a line may be broken without losing anything. Not after a
// word that ends in the mark of a word broken in two, which a reader would take as one.
bool BreakableAt(std::string_view line, std::size_t at) {
  return line[at] == ' ' && at > 0 && line[at - 1] != ' ' && line[at - 1] != WordGoesOn &&
         at + 1 < line.size() && line[at + 1] != ' ';
}

// Where a word starting at `at` is broken to leave `columns` columns on its line: just before
// its character number `columns` (never inside a character's bytes).
std::size_t CutAfterColumns(std::string_view line, std::size_t at, int columns) {
  int counted = 0;
  for (std::size_t i = at; i < line.size();) {
    int width = 0;
    const std::size_t next = NextCharacter(line, i, &width);
    if (counted + width > columns) return i;
    counted += width;
    i = next;
  }
  return line.size();
}

}  // namespace

int TextColumns(std::string_view text) {
  int columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    int width = 0;
    at = NextCharacter(text, at, &width);
    columns += width;
  }
  return columns;
}

namespace {

// WrapLine for one line, without a line feed.
std::size_t WrapOneLine(std::string_view line, char* out, std::size_t room, int usedColumns) {
  std::size_t length = 0;
  auto put = [&](std::string_view bytes) {
    const std::size_t taken = std::min(bytes.size(), room - length);
    std::memcpy(out + length, bytes.data(), taken);
    length += taken;
  };
  static constexpr char Indent[] = "\n  ";
  static_assert(sizeof Indent - 2 == ContinuationIndent);
  static constexpr char Mark[] = {WordGoesOn, '\0'};
  std::size_t at = 0;
  int budget = std::max(LineColumns - usedColumns, 0);
  while (true) {
    std::size_t lastBreak = std::string_view::npos;
    std::size_t next = std::string_view::npos;  // the first break past the budget
    int columns = 0;
    for (std::size_t i = at; i < line.size();) {
      if (i > at && BreakableAt(line, i)) {
        if (columns > budget) {
          next = i;
          break;
        }
        lastBreak = i;
      }
      int width = 0;
      i = NextCharacter(line, i, &width);
      columns += width;
    }
    if (next == std::string_view::npos && columns <= budget) break;  // the rest fits
    if (lastBreak != std::string_view::npos) {  // the last break within the line
      put(line.substr(at, lastBreak - at));
      put(Indent);
      at = lastBreak + 1;
    } else if (budget == 0 && line[at] == ' ') {
      // The line is already full, and what goes on begins with a blank: that blank is the
      // break, as a blank between two words is.
      put(Indent);
      at += 1;
    } else {
      // A word longer than the line: as much of it as leaves room for the mark, which says
      // that it goes on on the next line.
      const std::size_t cut = CutAfterColumns(line, at, std::max(budget - 1, 0));
      put(line.substr(at, cut - at));
      put(Mark);
      put(Indent);
      at = cut;
    }
    budget = LineColumns - ContinuationIndent;
  }
  put(line.substr(at));
  return length;
}

}  // namespace

std::size_t WrapLine(std::string_view text, char* out, std::size_t room, int usedColumns) {
  std::size_t length = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    length += WrapOneLine(text.substr(start, end - start), out + length, room - length,
                          start == 0 ? usedColumns : 0);
    if (end == std::string_view::npos) return length;
    if (length < room) out[length++] = '\n';
    start = end + 1;
  }
}

std::string WrappedLine(std::string_view line, int usedColumns) {
  // Each break adds at most the mark, a line feed and the indent, and each line it ends holds at
  // least one byte of the line.
  std::string wrapped((line.size() + 1) * (ContinuationIndent + 3), '\0');
  wrapped.resize(WrapLine(line, wrapped.data(), wrapped.size(), usedColumns));
  return wrapped;
}
