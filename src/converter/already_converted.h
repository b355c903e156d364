// Tells, for one data file, which layout it holds, so that a run converts only old-layout files
// and never cuts a file that is already in the new layout into 117-byte pieces again. The run
// and the check mode both ask this one routine, so they cannot disagree about a file.
//
// Nothing in a data file names its layout. A file is converted only when nothing in it that
// may be a user's added text or day number is lost by that; where the bytes fit either layout,
// it is left alone. Two witnesses decide:
// - for the new layout, the day-number field: a record of the new layout holds at bytes 117-118
//   the day number of its own date text (bytes 8-15), because the converter put it there. Read
//   in 164-byte pieces, an old-layout file shows that only by chance: each piece's "day number"
//   is two bytes of some text field and its "date text" mostly a stretch of other fields, and
//   the offsets drift by 47 bytes from piece to piece, so about one piece in 65536 agrees (the
//   "matching" records). And the date texts themselves: a converted file whose date texts were
//   edited after the conversion (stale day numbers) still holds its dates at bytes 8-15 of each
//   record, written in one form (digits where the first record's date has digits, the same
//   separators), which an old file holds there only where a stretch of its fields happens to
//   look so (the "dated" records, counted after the first, whose date lies where both layouts
//   hold one);
// - for the old layout, the date texts of its records after the first one, at bytes 125-132,
//   242-249, ... (117 bytes apart), where a converted file holds added text and other fields:
//   an old file holds a date there, in its first record's form.
// Whatever the added text holds counts for neither: a user may have written any byte there.
//
// A file of three whole 164-byte records or more:
// - OldLayout: no whole 164-byte record at all (under 164 bytes, the empty file included; but
//   see the torn lone record below), or no more matching records than chance gives an old file
//   (one, and one more for each 8192 records) and fewer than two dated records or a quarter of
//   them. Such a file is converted.
// - NewLayout: at least three quarters of the whole records match, and at least two of them.
//   A few stale records (a date text changed without its day number) do not make the file
//   old.
// - NewLayoutTornEnd: as NewLayout, but a piece shorter than 164 bytes follows the last whole
//   record (a record cut short, for example by a crash of the logbook program). The file is
//   left alone: converting it would cut every record. So is a file of 119 to 163 bytes whose
//   bytes 117-118 hold the day number of its date text: the one record of a converted file,
//   cut short (converted again, it would lose up to 46 bytes of its added text).
// - Doubtful: between the two. More records match than chance gives an old file, but fewer than
//   three quarters (Doubt::SomeRecordsLookNew), or its records are dated as a converted file's
//   are while their day numbers do not fit (Doubt::DatedAsNewRecords). The file is left alone,
//   since converting a file in the new layout destroys it, while an old file left as it is
//   loses nothing. (Stale records whose date texts no longer read as dates give no witness: a
//   converted file whose records are all stale so, or all but one, is taken for old.)
//
// A file of one or two whole records (under 492 bytes) holds too few records for counting; its
// bytes are weighed one by one, the dated new record being the second or third 164-byte record
// (whole or a piece holding its date text):
// - all its whole records matching: new, unless it has one record only and a date stands where
//   an old file's second record holds it (either layout fits: Doubtful);
// - one of two matching: Doubtful, unless every old date field after the first is a date in the
//   first record's form, three of them at least, and no new record is dated: three old records
//   dated so outweigh one chance agreement (and a converted file would need a stale second
//   record whose own date text does not read, and dates at three places of its other text);
// - none matching: old when every old date field after the first holds a date in the first
//   record's form and no new record is dated; or, with a piece after the whole records and no
//   dated new record, old too (a converted file would be both stale and cut short). Otherwise
//   Doubtful. A file of 164 to 175 bytes is never old: converted as old, it is cut to one record
//   and loses its bytes after 117, which in a converted record with a stale day number are that
//   day number and its added text, and in an old file the start of a record cut short; left
//   alone, it loses nothing. (A converted file of one stale record with a piece of up to 15 bytes
//   after it shows neither witness, and is taken for old.)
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
// record and no dated records as a converted file has (two and a quarter) is old: its first
// block shows neither witness of the new layout, and an old file is then decided after reading
// 330 KiB instead of all of it. Every other file is read to its end, so records of the old
// layout appended to a converted file count against it.
#pragma once

#include "converter/layout_verdict.h"

// Whether a stop asked for during the classification cuts it short.
enum class StopWhenAsked { No, Yes };

// Classifies the file open as fileNumber with the new layout's record length (164), from its
// start; the file is only read. A failing read ends the run as every file operation does.
// With StopWhenAsked::Yes, a stop asked for (run_interruption.h) ends the reading after the
// block under way, and the verdict is cut short: a run's stop does not wait for the end of a
// large file in the new layout.
DataFileVerdict ClassifyOpenDataFile(int fileNumber, StopWhenAsked stop = StopWhenAsked::No);

// The same for a file about to be replaced, of the length it had when it was opened
// (FileLengthAtOpening), without a look at its length now: its replacement holds it to that
// length, so a file that changed length since is refused whatever the verdict.
DataFileVerdict ClassifyDataFileAsOpened(int fileNumber, StopWhenAsked stop);
