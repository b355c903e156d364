// What the layout check (already_converted.h) finds in a data file: its layout, why it is
// doubtful, and the counts the verdict rests on.
#pragma once

#include <array>
#include <cstdint>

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
  // one or two records: an old record's date after the first, and one record holding its day
  // number, a dated new record, or the length of one record and the start of the next
  BothLayoutsFit,
  // new records, then appendedBytes that could be whole old records, but do not read as such
  AppendedNotClear,
  // three records or more, their dates where the new layout holds them, but their day numbers
  // not those of their dates (date texts edited after the conversion, say)
  DatedAsNewRecords,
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
  // Of those read after the first, how many hold at bytes 8-15 a date text that reads as a
  // date, written in the form of the first record's date (firstDateText): nearly all of them in
  // a file in the new layout, stale or not; hardly any in an old file, where those bytes are a
  // stretch of other fields.
  std::int64_t datedRecords = 0;
  std::array<char, 8> firstDateText{};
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
