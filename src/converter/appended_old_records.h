// Old-layout records appended to a converted file (by an old logbook program that took the
// file for its own), found at their boundary; see already_converted.h for the evidence.
#pragma once

#include "converter/layout_verdict.h"

// Finds, in a file whose records were counted into verdict (all of them, or the first block of
// a file it shows to be old), new records followed by appended whole old records (see
// already_converted.h), and says so in verdict. Files without a record holding its day number,
// nearly every old one, are not read again.
void RecogniseAppendedOldRecords(int fileNumber, DataFileVerdict& verdict);
