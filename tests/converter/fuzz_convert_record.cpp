// Fuzz target for the conversion of one data file: any bytes as an old data file must convert
// to exactly what the record rule gives (derived independently of the converter), and the
// result must be recognised as converted whenever it holds a record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "converter/already_converted.h"
#include "converter/classify_named_file.h"
#include "converter/convert_file.h"
#include "converter/convert_named_file.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"

namespace {

const char DataFileName[] = "FUZZ.LGD";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The conversion works in the current directory: a private one, in memory where there is one.
  EnterProcessScratchDirectory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string old(reinterpret_cast<const char*>(data), size);
  WriteFileBytes(DataFileName, old);
  ConvertFile(DataFileName);
  std::string converted = ReadFileBytes(DataFileName);
  std::string expected = ReferenceConversion(old);
  if (converted != expected) {
    std::size_t at = 0;
    while (at < converted.size() && at < expected.size() && converted[at] == expected[at]) ++at;
    std::fprintf(stderr,
                 "conversion differs at byte %zu (record %zu, offset %zu); %zu vs %zu bytes\n", at,
                 at / NewRecordBytes + 1, at % NewRecordBytes, converted.size(), expected.size());
    std::abort();
  }
  bool recognised = ClassifyDataFile(DataFileName).layout == DataFileLayout::NewLayout;
  if (recognised != !converted.empty()) {
    std::fprintf(stderr, "already-converted check is wrong for %zu converted bytes\n",
                 converted.size());
    std::abort();
  }
  if (access(ScratchFileName.c_str(), F_OK) == 0) {
    std::fprintf(stderr, "scratch file left behind\n");
    std::abort();
  }
  return 0;
}
