// Fuzz target for the recognition of a data file's layout, with three properties:
//   - the conversion of any bytes read as an old data file is recognised as the new layout:
//     never as old (a run would cut it into 117-byte records again) nor as unclear;
//   - a file in the new layout whose records hold the day numbers of their dates is never
//     recognised as old, whatever their added text and other fields hold, a piece after the last
//     whole record included;
//   - the conversion of two old records or more, followed by any whole old records (as an old
//     logbook program appends them), is never recognised as wholly old; and where a run converts
//     it, the new records before the appended ones stay as they are and every appended byte is
//     kept in the conversion of the appended records. (A single new record cannot be told from
//     the one record of an old file that holds its day number by chance.)
// The first input byte chooses the property, the others are the file's bytes before the
// conversion, or with their day numbers set, or (after one byte that chooses how many) the old
// records converted and then the records appended. The conversion and the day numbers come from
// the reference rule, not from the converter.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/already_converted.h"
#include "converter/classify_named_file.h"
#include "converter/convert_file.h"
#include "converter/data_file_replacement.h"
#include "converter/log_records.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"

namespace {

const char DataFileName[] = "FUZZ.LGD";

const char* LayoutName(DataFileLayout layout) {
  switch (layout) {
    case DataFileLayout::OldLayout:
      return "old";
    case DataFileLayout::NewLayout:
      return "new";
    case DataFileLayout::NewLayoutTornEnd:
      return "new, torn end";
    case DataFileLayout::NewLayoutOldAppended:
      return "new, old records appended";
    case DataFileLayout::Doubtful:
      return "not clear";
  }
  return "?";
}

DataFileLayout LayoutOf(const std::string& bytes) {
  WriteFileBytes(DataFileName, bytes);
  return ClassifyDataFile(DataFileName).layout;
}

[[noreturn]] void Fail(const char* property, const std::string& bytes, DataFileLayout layout) {
  std::fprintf(stderr, "%s: %zu bytes (%zu whole records) recognised as %s\n", property,
               bytes.size(), bytes.size() / NewRecordBytes, LayoutName(layout));
  std::abort();
}

// Every whole 164-byte record given the day number of its own date text.
std::string WithMatchingDayNumbers(std::string bytes) {
  for (std::size_t at = 0; at + NewRecordBytes <= bytes.size(); at += NewRecordBytes) {
    auto day = static_cast<std::uint16_t>(ReferenceDayNumber(bytes.substr(at + 8, 8)));
    bytes[at + 117] = static_cast<char>(day & 0xFF);
    bytes[at + 118] = static_cast<char>(day >> 8);
  }
  return bytes;
}

// Converted old records followed by whole old records appended (see the header).
void CheckAppendedOldRecords(const std::string& bytes) {
  if (bytes.empty()) return;
  const std::size_t newRecords = 2 + static_cast<unsigned char>(bytes[0]) % 6;
  const std::string old = bytes.substr(1, newRecords * OldRecordBytes);
  if (old.size() < newRecords * OldRecordBytes) return;
  std::string appended = bytes.substr(1 + old.size());
  appended.resize(appended.size() / OldRecordBytes * OldRecordBytes);
  if (appended.empty()) return;
  const std::string converted = ReferenceConversion(old);
  const std::string file = converted + appended;
  WriteFileBytes(DataFileName, file);
  DataFileVerdict verdict;
  DataFileUnderWay underWay;
  OpenRefusal why = OpenRefusal::None;
  if (OpenDataFile(DataFileName, LogRecordOldSize, verdict, underWay, why) != 0) std::abort();
  if (verdict.layout == DataFileLayout::OldLayout) {
    Fail("old records appended", file, verdict.layout);
  }
  if (verdict.layout != DataFileLayout::NewLayoutOldAppended) {
    CloseDataFileUnderWay(underWay);
    if (ReadFileBytes(DataFileName) != file) Fail("left alone, changed", file, verdict.layout);
    return;
  }
  ConvertWatchedDataFile(underWay, verdict);
  const auto boundary = static_cast<std::size_t>(verdict.newPartRecords) * NewRecordBytes;
  const std::string expected =
      file.substr(0, boundary) + ReferenceConversion(file.substr(boundary));
  if (boundary < converted.size() || (file.size() - boundary) % OldRecordBytes != 0 ||
      ReadFileBytes(DataFileName) != expected) {
    Fail("old records appended, converted", file, verdict.layout);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The files are written in a private directory, in memory where there is one.
  EnterProcessScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 3 == 2) {
    CheckAppendedOldRecords(bytes);
  } else if (data[0] % 3 == 0) {
    const std::string converted = ReferenceConversion(bytes);
    if (converted.empty()) return 0;
    const DataFileLayout layout = LayoutOf(converted);
    if (layout != DataFileLayout::NewLayout) Fail("a conversion", converted, layout);
  } else {
    if (bytes.size() < NewRecordBytes) return 0;  // no whole record: nothing of the new layout
    const std::string matching = WithMatchingDayNumbers(bytes);
    const DataFileLayout layout = LayoutOf(matching);
    if (layout == DataFileLayout::OldLayout) Fail("day numbers matching", matching, layout);
  }
  return 0;
}
