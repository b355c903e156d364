/*
 * Turns what a run found or did into upper-case screen wording, and holds the fixed lines as
 * constants. The functions only map their arguments to text: they write nothing and share no
 * state, so the order of calls is free. The ends of progress lines start with two spaces, which
 * set them off from the file name before them.
 */
#include "converter/screen_words.h"

#include "console/counted_noun.h"

// A const array is local to its source file by default; the extern declaration in the included
// header is what lets other files link to it.
const char ConfirmationLine[] = "All your old Log Book Data Files Will Be Updated";
const char ConfirmationPromptLine[] = " Press ESC to abort or any other key to update";

const char* const NoFilesNoticeLines[3] = {
    "NO ZORNIB DATA FILES FOUND - TERMINATING UPDATE",
    "YOU MUST RUN THIS PROGRAM FROM THE DIRECTORY WHERE",
    "YOUR ZORNIB DATA FILES ARE LOCATED",
};

Text ListingOutcomeText(DataFileLayout layout) {
  switch (layout) {
    case DataFileLayout::OldLayout:
      return "  UPDATED";
    case DataFileLayout::NewLayout:
      return "  ALREADY UPDATED - SKIPPED";
    case DataFileLayout::NewLayoutTornEnd:
      return "  ALREADY UPDATED, LAST RECORD TORN - LEFT ALONE";
    case DataFileLayout::NewLayoutOldAppended:
      return "  APPENDED OLD RECORDS UPDATED";
    case DataFileLayout::Doubtful:
      break;
  }
  // Doubtful lands here, as would a value without a case, so an unknown layout is never shown as
  // updated.
  return "  LAYOUT NOT CLEAR - LEFT ALONE";
}

Text LeftAloneText(LeftAlone why) {
  switch (why) {
    case LeftAlone::No:
      break;
    case LeftAlone::InUseByAnotherProgram:
      return "  IN USE BY ANOTHER PROGRAM - LEFT ALONE";
    case LeftAlone::OwnedByAnotherUser:
      return "  OWNED BY ANOTHER USER - LEFT ALONE";
  }
  return Text();
}

Text PassedOverText(const MatchingFile& file) {
  // Asked first: a directory whose name is also not 8.3 is reported as not a regular file.
  if (!file.regularFile) return "  NOT A REGULAR FILE - SKIPPED";
  if (!file.shortName) return "  NOT A DOS FILE NAME - SKIPPED";
  return Text();
}

Text LeftoverScreenText(LeftoverFate fate) {
  switch (fate) {
    case LeftoverFate::Removed:
      break;
    case LeftoverFate::HoldsData:
      return "  HOLDS DATA NO DATA FILE HOLDS - KEPT";
    case LeftoverFate::NotARunsLeftover:
      return "  NOT KNOWN AS A RUN'S LEFTOVER - KEPT";
    case LeftoverFate::HasAnotherName:
      return "  HAS ANOTHER NAME - KEPT";
    case LeftoverFate::AnotherUsers:
      return "  ANOTHER USER'S - KEPT";
  }
  return Text();
}

const Text InterruptedText = "  INTERRUPTED - LEFT IN THE OLD LAYOUT";
const Text NotBegunText = "  INTERRUPTED - LEFT AS IT WAS";
const Text EmptyText = "  EMPTY - NOTHING TO UPDATE";

Text ClosingText(std::int64_t updated, std::int64_t leftAlone) {
  // Files left alone outrank updates: with 5 updated and 2 left alone, the line speaks of the 2
  // only.
  if (leftAlone > 0) {
    return CountedNoun(leftAlone, "FILE WAS", "FILES WERE") +
           " LEFT ALONE - znupdat --check TELLS WHICH AND WHY";
  }
  if (updated == 0) return "NOTHING NEEDED UPDATING";
  return "ALL ZORNIB DATA FILES HAVE BEEN UPDATED";
}

const char ThanksLine[] = "THANKS FOR USING ZORNIB!!   Vuz Orp     ";
const char PressAnyKeyLine[] = "                     PRESS ANY KEY ";
