// The words of the run's screens, every one in this file and screen_words.cpp: the lines of
// the confirmation window, the notice when no data file is found, the ends of the progress
// lines and the closing block. A change of wording touches these two files only.
#pragma once

#include <cstdint>

#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/leftover_content.h"
#include "dirlist/matching_files.h"
#include "replacement/left_alone.h"

// The two lines inside the confirmation window.
extern const char ConfirmationLine[];
extern const char ConfirmationPromptLine[];

// The three lines of the notice when no data file is found.
extern const char* const NoFilesNoticeLines[3];

// The end of a progress line, after the file's name, for a file the run converted or does not
// convert: "  UPDATED", "  ALREADY UPDATED - SKIPPED", the lines for files left alone, and for
// NewLayoutOldAppended "  APPENDED OLD RECORDS UPDATED".
Text ListingOutcomeText(DataFileLayout layout);

// The end of the progress line of a file left alone for this reason: "  IN USE BY ANOTHER
// PROGRAM - LEFT ALONE" or "  OWNED BY ANOTHER USER - LEFT ALONE"; empty for LeftAlone::No.
Text LeftAloneText(LeftAlone why);

// For an entry a run passes over without opening it, the end of its progress line: "  NOT A
// REGULAR FILE - SKIPPED" (a directory, link, FIFO, socket or device) or "  NOT A DOS FILE NAME
// - SKIPPED" (no 8.3 name, so no file operation could name it). The empty text for a data file.
Text PassedOverText(const MatchingFile& file);

// The end of the line of a file under the scratch file's names that is kept (as "  HOLDS DATA
// NO DATA FILE HOLDS - KEPT"); empty for one that went.
Text LeftoverScreenText(LeftoverFate fate);

// The end of the progress line of the file a stop left as it was: stopped during its
// conversion, or before it began (its layout perhaps not even known yet, or the new one); and
// of an empty file, which needs nothing.
extern const Text InterruptedText;
extern const Text NotBegunText;
extern const Text EmptyText;

// The closing block's second line: what the run did. The files left alone are counted, for the
// lines that name them may have scrolled away.
Text ClosingText(std::int64_t updated, std::int64_t leftAlone);

// The closing block's other text lines: the thanks and the key prompt.
extern const char ThanksLine[];
extern const char PressAnyKeyLine[];
