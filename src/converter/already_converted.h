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
//   see the torn lone record below), or no matching record, or fewer than a quarter matching, or,
//   in a file of three whole records or more, at most one (the chance agreement an old file can
//   show). Such a file is converted.
// - NewLayout: at least three quarters of the whole records match, and at least two of them.
//   A few stale records (a date text changed without its day number) do not make the file
//   old. A file of exactly one record counts as new when that record matches and its added
//   text field (bytes 119-163) is blank, as the converter writes it: then the record's next
//   45 bytes also say "new layout", where an old file would hold the next record's date text.
// - NewLayoutTornEnd: as NewLayout, but a piece shorter than 164 bytes follows the last whole
//   record (a record cut short, for example by a crash of the logbook program). The file is
//   left alone: converting it would cut every record. So is a file of 119 to 163 bytes whose
//   bytes 117-118 hold the day number of its date text: the one record of a converted file,
//   cut short (converted again, it would lose up to 46 bytes of its added text).
// - Doubtful: between the two. Some records match, more than chance gives an old file, but not
//   enough to call the file new: two or more records, but only a quarter to three quarters of
//   them; or the one matching record of a file of two whole records; or the lone record of a
//   file of one that matches but whose added text is not blank. In the last two the matching
//   record's added text must read as text (printable characters, code page 437 letters, zero
//   bytes), as blanks or a user's words do.
//   The file is left alone, since converting a file in the new layout destroys it, while an
//   old file left as it is loses nothing. One match followed by 45 bytes that are no text is
//   the chance agreement of an old file of binary content (about one such file in 65536): old.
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

// Adds to recordsChecked, matchingRecords and recordsWithAddedText of `counts` what `count`
// consecutive whole 164-byte records show, counted as ClassifyOpenDataFile counts them, for a
// caller that reads a file's records anyway.
void CountLayoutWitnesses(const char* records, std::int32_t count, DataFileVerdict& counts);

// The layout ClassifyOpenDataFile finds in a file of more than one block (length and
// wholeRecords set) from counts over every one of its whole records, given that its first block
// alone does not show it to be old.
DataFileLayout LayoutOfWholeFile(const DataFileVerdict& counts);

// Whether the file open as fileNumber (record length 164) holds only what a conversion writes
// into its scratch file: records that hold their own day number and a blank added text, in
// three quarters of its written records at least (a write cut short by a kill may leave a record
// or two half written), and records of zero bytes where nothing was written yet. An empty file
// does. A logbook's own file never has blank added text in every record and a day number that
// fits every date, unless it is a copy of a file just converted.
bool HoldsOnlyConvertedRecords(int fileNumber);

// Opens the named data file (which must exist: 53 otherwise), classifies it and closes it again.
// Uses file number 1, which must be free.
DataFileVerdict ClassifyDataFile(const Text& name);

// The text a run prints after the file's name for a file it does not convert: "  ALREADY
// UPDATED - SKIPPED" and the lines for files left alone. For OldLayout, "  UPDATED", printed
// after the conversion.
Text ListingOutcomeText(DataFileLayout layout);
