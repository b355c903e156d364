// The layout of a data file too short for its records to be counted (under three whole
// 164-byte records), weighed byte by byte; see already_converted.h for the evidence and its
// weights.
#pragma once

#include <cstdint>

#include "converter/layout_verdict.h"

// A file shorter than one 164-byte record that still holds the day-number field: the lone
// record of a converted file, cut short, when that field holds its own date's day number. An
// old file shows this only when the first two bytes of its second record spell the first
// record's day number.
bool TornLoneRecord(const char* bytes, std::int64_t length);

// The layout of a file of one or two whole 164-byte records (verdict.length and wholeRecords
// set), whose bytes are given, zero bytes after its end; counts the records into verdict as
// CountLayoutWitnesses does. See already_converted.h for the evidence and its weights.
DataFileLayout LayoutOfShortFile(const char* bytes, DataFileVerdict& verdict);
