#include "converter/report_lines.h"

#include <string>

#include "console/printable_text.h"
#include "console/run_error.h"
#include "converter/log_records.h"
#include "replacement/watch.h"

namespace {
constexpr int FileNameWidth = 12;
}  // namespace

Text SummaryPart(int count, const char* words) {
  return count > 0 ? ", " + std::to_string(count) + " " + words : Text();
}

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

Text RunErrorWords(int runError) {
  switch (runError) {
    case RunErrorFileNotFound:
      return "no such file";
    case RunErrorAccessDenied:
      return "access denied";
    case RunErrorDeviceFault:
      return "device fault";
    case RunErrorPathNotFound:
      return "path not found";
    case RunErrorWriteProtectedOrSharing:
      return "read-only file system";
    default:
      return "error " + std::to_string(runError);
  }
}

Text PassedOverState(const MatchingFile& listed) {
  return listed.regularFile ? "not a DOS file name" : "not a regular file";
}

Text TornEndState(const DataFileVerdict& file) {
  return file.wholeRecords == 0 ? "new format, its one record cut short"
                                : "new format, its last record cut short";
}

Text AppendedState(const DataFileVerdict& file) {
  return "new format, " +
         CountedNoun(file.appendedBytes / static_cast<std::int64_t>(LogRecordOldSize), "old record",
                     "old records") +
         " appended";
}

Text DoubtfulState(const DataFileVerdict& file) {
  switch (file.doubt) {
    case Doubt::SomeRecordsLookNew:
      break;
    case Doubt::TooShortToTell:
      return "format not clear (too short to tell)";
    case Doubt::BothLayoutsFit:
      return "format not clear (fits either format)";
    case Doubt::AppendedNotClear:
      return "new format, then " + CountedNoun(file.appendedBytes, "byte", "bytes") + " not clear";
  }
  return "format not clear (" + std::to_string(file.matchingRecords) + " of " +
         std::to_string(file.recordsChecked) + " records look new)";
}

Text UnopenedState(LeftAlone why) {
  return why == LeftAlone::InUseByAnotherProgram ? "in use by another program"
                                                 : "owned by another user";
}

Text BarredState(ReplacementBar bar, const Text& format) {
  switch (bar) {
    case ReplacementBar::None:
      break;
    case ReplacementBar::InUseByAnotherProgram:
      return format + ", in use by another program";
    case ReplacementBar::FixedInPlace:
      return format + ", but immutable, append-only or a mount point";
    case ReplacementBar::ReadOnly:
      return format + ", but read-only";
    case ReplacementBar::OwnedByAnotherUser:
      return format + ", owned by another user";
  }
  return Text();
}

Text HiddenOpenersNote(int listedFiles) {
  if (listedFiles == 0 || OpenersSeenHere()) return Text();
  return " Note: a program that has a file open by another path cannot be seen on this file "
         "system: close the logbook program first.";
}
