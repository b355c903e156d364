// Recognises a data file that is already in the new record layout, so a second run leaves it
// alone instead of cutting its records into old-layout pieces.
#pragma once

#include "console/texts.h"

// True when the file's length is a non-zero multiple of 164 and every 164-byte record holds at
// bytes 117 and 118 the day number of its date text (bytes 8 to 15).
bool IsAlreadyConverted(const Text& name);
