// The witnesses of a data file's layout counted over its records, and the verdict of the
// counts; the evidence behind them is told in already_converted.h.
#pragma once

#include <cstdint>

#include "converter/layout_verdict.h"

// Adds to recordsChecked, matchingRecords and recordsWithAddedText of `counts` what `count`
// consecutive whole 164-byte records show, counted as ClassifyOpenDataFile counts them, for a
// caller that reads a file's records anyway.
void CountLayoutWitnesses(const char* records, std::int32_t count, DataFileVerdict& counts);

// The layout ClassifyOpenDataFile finds in a file of more than one block (length and
// wholeRecords set) from counts over every one of its whole records, given that its first block
// alone does not show it to be old.
DataFileLayout LayoutOfWholeFile(const DataFileVerdict& counts);

// The verdict from the counts of a file of three whole records or more; see already_converted.h for
// why these thresholds.
DataFileLayout LayoutOfCounts(const DataFileVerdict& counts);

// Whether the records after the first hold dates in the first one's form where the new layout
// holds them: two at least, and a quarter of them. In an old file those bytes are a stretch of
// other fields, which holds such a date at a few of the 117 places it falls on at most.
bool DatedAsNewRecords(const DataFileVerdict& counts);
