// The plain lines of the modes that use no screen (--check, --revert): one line per listed
// entry, its name blank-filled to the width of a data file name, what the entry is, and what is
// done with it (written through the console's line output). What an entry is is worded here
// once for both modes; what each does with it is its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "console/texts.h"
#include "converter/already_converted.h"
#include "dirlist/matching_files.h"
#include "replacement/left_alone.h"
#include "replacement/replacement_bars.h"

// A part of a summary line: ", 3 empty", or nothing for a count of 0.
Text SummaryPart(int count, const char* words);

// The name as the listing returned it, as a terminal can show it in the locale's character set:
// every byte that is not printable text there (control bytes, 80h-9Fh, a byte of no character)
// as \xNN, and a leading blank as \x20, so that every entry takes its own line and no name sends
// the terminal a control sequence.
Text EscapedName(const Text& name);

// The escaped name blank-filled to the width of a data file name on the screen (a wide
// character takes two columns), so that the lines line up.
Text ShownName(const Text& name);

// What the summary of a check or a revert's check adds on a file system where a program that has
// a data file open by another path cannot be seen (FUSE, network and unknown ones): " Note: ...
// close the logbook program first." Empty elsewhere, and when no data file is listed.
Text HiddenOpenersNote(int listedFiles);

// The words for the error an opening refused a file with ("access denied", ...).
Text RunErrorWords(int runError);

// What an entry passed over by its listing facts is (see PassedOver).
Text PassedOverState(const MatchingFile& listed);

// What a file in the new format whose last record is cut short is, and one whose format is not
// clear.
Text TornEndState(const DataFileVerdict& file);
Text DoubtfulState(const DataFileVerdict& file);

// What a file to be replaced is, after the words of its format, when entries no run made hold
// every name of the scratch file.
inline const Text NoScratchNameState = "no free scratch name";

// What a file left alone before it could be opened is ("in use by another program", "owned by
// another user"): its layout is not known.
Text UnopenedState(LeftAlone why);

// What a converted file with old records appended is: "new format, 20 old records appended".
Text AppendedState(const DataFileVerdict& file);

// What a file the replacement is barred from is, after the words of its format ("old format,
// in use by another program", "new format, but read-only", ...); empty for no bar.
Text BarredState(ReplacementBar bar, const Text& format);

// What a mode's summary counts of its lines: every listed entry, the entries of each kind (the
// values of the enum Kind, from 0 up to Last), and the first entry of the kind Stop, the one
// the mode's work ends at, with the error it ends with.
template <typename Kind, Kind Stop, Kind Last>
struct LineTally {
  int files = 0;
  Text firstStop;
  int firstRunError = 0;

  int Of(Kind kind) const { return of[static_cast<std::size_t>(kind)]; }
  bool Stops() const { return Of(Stop) > 0; }

  void Add(const Text& name, Kind kind, int runError) {
    ++files;
    if (kind == Stop && !Stops()) {
      firstStop = name;
      firstRunError = runError;
    }
    ++of[static_cast<std::size_t>(kind)];
  }

 private:
  std::array<int, static_cast<std::size_t>(Last) + 1> of{};
};
