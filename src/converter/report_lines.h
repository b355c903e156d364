// The plain lines of the modes that use no screen (--check, --revert): one line per listed
// entry, its name blank-filled to the width of a data file name, what the entry is, and what is
// done with it (written through the console's line output). The words are report_words.h's.
#pragma once

#include <array>
#include <cstddef>

#include "console/texts.h"
#include "converter/report_words.h"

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

  // The counts every summary gives, the kinds the mode calls empty, left alone and skipped
  // named; the first stop's name escaped, as its line shows it.
  SummaryCounts Summary(Kind empty, Kind leftAlone, Kind skipped) const {
    SummaryCounts counts;
    counts.listed = files;
    counts.empty = Of(empty);
    counts.leftAlone = Of(leftAlone);
    counts.skipped = Of(skipped);
    counts.stops = Stops();
    if (counts.stops) counts.firstStop = EscapedName(firstStop);
    counts.firstRunError = firstRunError;
    return counts;
  }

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
