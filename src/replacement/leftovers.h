// The scratch files that earlier runs of this user left: a kill or a power cut ends a run
// before it can remove its own.
#pragma once

#include "console/call_site.h"
#include "console/texts.h"

// Removes the scratch files that earlier runs of this user left: entries spelt exactly as names
// of the scratch sequence that starts with first, ordinary files of this user's with one link,
// that are empty or of which leftByARun (given the file open as fileNumber with recordLength)
// says a conversion wrote them. Every other entry of those names, and every other spelling, is
// left as it is.
void RemoveScratchLeftovers(int fileNumber, const Text& first, int recordLength,
                            bool (*leftByARun)(int fileNumber),
                            CallSite where = CallSite::Current());
