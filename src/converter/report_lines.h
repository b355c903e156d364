// The plain lines of the modes that use no screen (--check, --revert): one line per listed
// entry, its name blank-filled to the width of a data file name, what the entry is, and what is
// done with it (written through the console's line output). What an entry is is worded here
// once for both modes; what each does with it is its own.
#pragma once

#include <cstdint>

#include "console/safe_replacement.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "dirlist/matching_files.h"

// "1 record", "3 records".
Text Count(std::int64_t count, const char* one, const char* many);

// The name as the listing returned it, control bytes shown as \xNN so that every entry takes
// exactly one line.
Text EscapedName(const Text& name);

// The escaped name blank-filled to the width of a data file name, so that the lines line up.
Text ShownName(const Text& name);

// The words for the error an opening refused a file with ("access denied", ...).
Text RunErrorWords(int runError);

// What an entry passed over by its listing facts is (see PassedOverText).
Text PassedOverState(const MatchingFile& listed);

// What a file in the new format whose last record is cut short is, and one whose format is not
// clear.
Text TornEndState(const DataFileVerdict& file);
Text DoubtfulState(const DataFileVerdict& file);

// What a file the replacement is barred from is, after the words of its format ("old format,
// in use by another program", "new format, but read-only", ...); empty for no bar.
Text BarredState(ReplacementBar bar, const Text& format);
