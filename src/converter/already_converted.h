// Tells, for one data file, which layout it holds, so that a run converts only old-layout files
// and never cuts a file that is already in the new layout into 117-byte pieces again. The run
// and the check mode both ask this one routine, so they cannot disagree about a file.
//
// Nothing in a data file names its layout; the only witness is the day-number field. A record
// of the new layout holds at bytes 117-118 the day number of its own date text (bytes 8-15),
// because the converter put it there. Read in 164-byte pieces, an old-layout file shows that
// only by chance: each piece's "day number" is two bytes of some text field and its "date
// text" mostly a stretch of other fields, and the offsets drift by 47 bytes from piece to piece,
// so at most one piece in a great many agrees. The verdict counts the whole 164-byte records
// that hold their own day number (the "matching" records):
//
// - OldLayout: no whole 164-byte record at all (under 164 bytes, the empty file included; but
//   see the torn lone record below), or, in a file of three whole records or more, no matching
//   record, fewer than a quarter matching, or at most one (the chance agreement an old file can
//   show). Such a file is converted.
// - NewLayout: at least three quarters of the whole records match, and at least two of them.
//   A few stale records (a date text changed without its day number) do not make the file
//   old.
// - NewLayoutTornEnd: as NewLayout, but a piece shorter than 164 bytes follows the last whole
//   record (a record cut short, for example by a crash of the logbook program). The file is
//   left alone: converting it would cut every record. So is a file of 119 to 163 bytes whose
//   bytes 117-118 hold the day number of its date text: the one record of a converted file,
//   cut short (converted again, it would lose up to 46 bytes of its added text).
// - Doubtful: between the two. Some records match, more than chance gives an old file, but not
//   enough to call the file new (a quarter to three quarters of them). The file is left alone,
//   since converting a file in the new layout destroys it, while an old file left as it is
//   loses nothing.
//
// A file of one or two whole records (under 492 bytes) holds too few records for counting; its
// bytes are weighed one by one:
// - for the new layout: each whole record that holds its own day number. The converter put it
//   there; in an old file those two bytes are the start of the next record, which spells the
//   day number of the record before only by chance (about one file in 65536). Whatever the added
//   text holds does not count either way: a user may have written any byte value there.
// - for the old layout: the date texts of the records after the first one, at bytes 125-132,
//   242-249, ... (117 bytes apart), where a converted file holds added text and field 13. An
//   old file holds a date there, written as its first record's date is.
// The file is new when all its whole records match, unless it has one record only and a date
// text stands where an old file's second record holds it (then either layout fits, and it is
// Doubtful). When no record matches, a file of exactly one or two whole records is old only
// when every such date text is a date in the first record's form, as an old file's are;
// otherwise it is Doubtful, for a converted file whose day numbers are stale looks the same
// whatever its added text holds. (A converted file of one stale record whose added text holds,
// at its characters 7 to 14, a date written as its record's date is, cannot be told from an old
// one, and is taken for old.) One of two matching is Doubtful. A file with a piece after its
// whole records and no matching record is old (a converted one would be stale and cut short).
//
// A file whose records holding their day numbers all lie before a point
// where 164-byte records end and whole 117-byte records could follow to the end of the file, is
// a converted file with old records appended when at least three quarters of the records
// before that point hold their day numbers and at least three quarters of the old records after
// it hold a date (NewLayoutOldAppended); when only a quarter to three quarters of them do, it is
// Doubtful, since such a file is neither up to date nor safe to convert (with fewer, nothing
// says old records follow, and the counts decide). The point is fixed up to multiples of 117
// new records (164 N + 117 A = length); the first one after the last matching record is taken,
// and a wrong one shows as old records whose dates do not read. The point after the matching
// record before the last is tried first, and taken when dated old records follow it: the last
// one is then the chance agreement of a piece of the old records.
//
// A file of more than one block (2048 records) whose first block has at most one matching
// record is old: no real file in the new layout starts with thousands of stale records, and an
// old file is then decided after reading 330 KiB instead of all of it. Every other file is read
// to its end, so records of the old layout appended to a converted file count against it.
#pragma once

#include <cstdint>

#include "console/texts.h"

enum class DataFileLayout {
  OldLayout,         // convert it
  NewLayout,         // already converted: skip it
  NewLayoutTornEnd,  // already converted, last record cut short: leave it alone
  Doubtful,          // neither clearly: leave it alone
  // Already converted, then whole old-layout records appended (by an old logbook program that
  // took the file for its own): newPartRecords new records, then appendedBytes / 117 old ones.
  NewLayoutOldAppended,
};

// Why a file is Doubtful, for the line that says so.
enum class Doubt {
  SomeRecordsLookNew,  // some of its records hold their day number, too few for the new layout
  TooShortToTell,      // one or two records, none holding its day number, no old dates either
  BothLayoutsFit,      // one record holding its day number, and an old record's date after it
  // new records, then appendedBytes that could be whole old records, but do not read as such
  AppendedNotClear,
};

// What the verdict rests on, for a reader who asks why.
struct DataFileVerdict {
  DataFileLayout layout = DataFileLayout::OldLayout;
  std::int64_t length = 0;           // bytes
  std::int64_t wholeRecords = 0;     // whole 164-byte records in the file
  std::int64_t recordsChecked = 0;   // of those, how many were read
  std::int64_t matchingRecords = 0;  // of those read, how many hold their own day number
  // Of those read, how many hold anything but blanks in their added text (bytes 119-163): in a
  // file in the new layout, the records whose added text the new logbook program has filled in.
  // Such a file is always read to its end, so for it the count covers every record.
  std::int64_t recordsWithAddedText = 0;
  // For a Doubtful file, why.
  Doubt doubt = Doubt::SomeRecordsLookNew;
  // Of the records read, the last one that holds its own day number, and the one before it
  // (from 1; 0 for none).
  std::int64_t lastMatchingRecord = 0;
  std::int64_t previousMatchingRecord = 0;
  // Of the records read, the first one whose added text is not all blanks (from 1; 0 for none).
  std::int64_t firstRecordWithAddedText = 0;
  // For NewLayoutOldAppended and Doubt::AppendedNotClear: the records of the new layout at the
  // start, and the bytes after them.
  std::int64_t newPartRecords = 0;
  std::int64_t appendedBytes = 0;
  // The reading stopped early because a stop (Ctrl+C, a signal) was asked for: the counts
  // cover only the records read, and the layout says Doubtful, so that nothing acts on it.
  bool cutShort = false;
};

// Whether a stop asked for during the classification cuts it short.
enum class StopWhenAsked { No, Yes };

// Classifies the file open as fileNumber with the new layout's record length (164), from its
// start; the file is only read. A failing read ends the run as every file operation does.
// With StopWhenAsked::Yes, a stop asked for (run_interruption.h) ends the reading after the
// block under way, and the verdict is cut short: a run's stop does not wait for the end of a
// large file in the new layout.
DataFileVerdict ClassifyOpenDataFile(int fileNumber, StopWhenAsked stop = StopWhenAsked::No);

// The classification reads a file in blocks of this many records: the first one decides a
// longer file that it shows to be old.
constexpr std::int32_t RecordsPerLayoutBlock = 2048;

// The rule of the layouts' witnesses: `part` of `whole` records is at least three quarters of
// them. What calls a file new, old records appended to a new file old, a block new enough to be
// turned back while it is counted, and a scratch file a conversion's.
constexpr bool AtLeastThreeQuarters(std::int64_t part, std::int64_t whole) {
  return 4 * part >= 3 * whole;
}

// Adds to recordsChecked, matchingRecords and recordsWithAddedText of `counts` what `count`
// consecutive whole 164-byte records show, counted as ClassifyOpenDataFile counts them, for a
// caller that reads a file's records anyway.
void CountLayoutWitnesses(const char* records, std::int32_t count, DataFileVerdict& counts);

// The layout ClassifyOpenDataFile finds in a file of more than one block (length and
// wholeRecords set) from counts over every one of its whole records, given that its first block
// alone does not show it to be old.
DataFileLayout LayoutOfWholeFile(const DataFileVerdict& counts);
