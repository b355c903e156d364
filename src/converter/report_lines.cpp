#include "converter/report_lines.h"

#include <string>

#include "console/printable_text.h"
#include "console/run_error.h"
#include "converter/report_words.h"
#include "replacement/watch.h"

namespace {
constexpr int FileNameWidth = 12;
}  // namespace

Text EscapedName(const Text& name) {
  // A leading blank is shown as \x20 too: a report line that begins with a blank continues the
  // line before it (line_wrap.h).
  if (!name.empty() && name[0] == ' ') return "\\x20" + PrintableText(name.substr(1));
  return PrintableText(name);
}

Text ShownName(const Text& name) {
  Text shown = EscapedName(name);
  const int columns = PrintableColumns(shown);
  if (columns < FileNameWidth) shown += Blanks(FileNameWidth - columns);
  return shown;
}

Text HiddenOpenersNote(int listedFiles) {
  if (listedFiles == 0 || OpenersSeenHere()) return Text();
  return HiddenOpenersNoteWords;
}
