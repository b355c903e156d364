// The thresholds by which a data file's layout is told from its records, in one place: the run,
// the check, the revert and the leftovers' judgement all read a file by them (through
// already_converted.h, where the evidence behind each is told).
#pragma once

#include <cstdint>

#include "converter/log_records.h"

// The classification reads a file in blocks of this many records: the first one decides a
// longer file that it shows to be old.
constexpr std::int32_t RecordsPerLayoutBlock = 2048;

// Files shorter than this (ShortFileRecords whole 164-byte records) hold at most two whole
// records: their bytes are weighed one by one, for there are too few records to count.
constexpr std::int32_t ShortFileRecords = 3;
constexpr std::int64_t ShortFileLength =
    ShortFileRecords * static_cast<std::int64_t>(LogRecordNewSize);

// The rule of the layouts' witnesses: `part` of `whole` records is at least three quarters of
// them. What calls a file new, old records appended to a new file old, a block new enough to be
// turned back while it is counted, and a scratch file a conversion's.
constexpr bool AtLeastThreeQuarters(std::int64_t part, std::int64_t whole) {
  return 4 * part >= 3 * whole;
}

// `part` of `whole` records is at least a quarter of them: below it, a witness is what chance
// gives an old file; from it up to three quarters, the file is neither clearly old nor new.
constexpr bool AtLeastAQuarter(std::int64_t part, std::int64_t whole) {
  return 4 * part >= whole;
}

// The records holding their own day number that an old file of `records` 164-byte pieces can
// show by chance: a piece's two bytes at 117-118 spell what its bytes 8-15 give about once in
// 65536 pieces; allowed eight times that, and one.
constexpr std::int64_t ChanceMatches(std::int64_t records) {
  return 1 + records / 8192;
}

// The fewest records after the first whose dates, in the first one's form where the new layout
// holds them, make a file doubtful (with a quarter of them dated).
constexpr std::int64_t DatedRecordsAgainstOld = 2;

// The old-layout date fields that outweigh one matching record of two: an old file's three
// next records dated as its first one (and no date where the second new record holds it).
constexpr std::int64_t DatesOutweighingAChanceMatch = 3;
