// Data files of a few records whose bytes alone decide their layout (one or two whole 164-byte
// records, a piece of an old record, converted files with old records appended), and what the
// check, the revert's check and a run's listing say of each; the old records they are made of.
#pragma once

#include <cstddef>
#include <map>
#include <string>

// The conversion of `converted`'s record `record` (from 0) with its day number no longer its
// date's.
std::string WithStaleRecord(std::string converted, std::size_t record);

// Old records whose dates are all written as MM/DD/YY, as one logbook writes them.
std::string OldRecordsOfOneForm(std::size_t count);

// A converted file of `count` records whose added text holds `text` (bytes 119 on).
std::string WithAddedText(std::size_t count, const std::string& text);

// A file of ShortFiles() and what is said of it.
struct ShortFile {
  std::string bytes;
  const char* check;            // the check's line after the name
  const char* revertCheck;      // the revert's check's line after the name
  const char* listing;          // the run's progress line after the name
  std::size_t keptRecords = 0;  // of a file with old records appended, the new records before them
};

// What a run leaves of the file: its conversion, or for a file with old records appended, the
// new records as they are and the conversion of those appended.
std::string AfterTheRun(const ShortFile& file);

// Files of one or two whole 164-byte records, and converted files with old records appended,
// and what the check, the revert's check and the run's listing say of each. Converted or old,
// their bytes decide, and where both layouts fit the file is left alone.
std::map<std::string, ShortFile> ShortFiles();
