// Fuzz target for the recognition of a data file's layout, with two properties:
//   - the conversion of any bytes read as an old data file is recognised as the new layout:
//     never as old (a run would cut it into 117-byte records again) nor as unclear;
//   - a file in the new layout whose records hold the day numbers of their dates is never
//     recognised as old, whatever their added text and other fields hold, a piece after the last
//     whole record included.
// The first input byte chooses the property, the others are the file's bytes before the
// conversion, or with their day numbers set. The conversion and the day numbers come from the
// reference rule, not from the converter.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/already_converted.h"
#include "converter/classify_named_file.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"

namespace {

const char DataFileName[] = "FUZZ.LGD";

// The files are written in a private directory, in memory where there is one. It is removed
// when the fuzzer exits.
std::string ScratchDirectory;

void RemoveScratchDirectory() {
  RemoveDirectoryTree(ScratchDirectory);
}

void EnterScratchDirectory() {
  for (const std::string& base : {std::string("/dev/shm"), TemporaryRoot()}) {
    std::string pattern = base + "/znu-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) continue;
    ScratchDirectory = pattern;
    std::atexit(RemoveScratchDirectory);
    if (chdir(pattern.c_str()) == 0) return;
  }
  std::abort();
}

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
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
