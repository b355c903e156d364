// A second run over converted files: whatever the logbook program did to them since (a stale
// day number, a record cut short, records that no longer agree), a file in the new layout is
// never converted again; an old file beside them is.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/temporary_directory.h"

namespace {

// Old records with printable fields and the valid date text of a sample, so that their
// conversions hold a real day number.
std::string OldRecords(std::size_t count) {
  std::string bytes;
  for (std::size_t r = 0; r < count; ++r) {
    std::string record(OldRecordBytes, ' ');
    record.replace(0, 8, "OP" + std::to_string(1000 + r));
    record.replace(8, 8, r % 2 == 0 ? "12/31/99" : "02-29-96");
    record.replace(72, 12, "QSO NUMBER " + std::to_string(r % 10));
    bytes += record;
  }
  return bytes;
}

std::string WithStaleRecord(std::string converted, std::size_t record) {
  converted[record * NewRecordBytes + 117] ^= 0x01;
  return converted;
}

TEST(HeadlessSecondRun, ConvertedFilesAreNeverConvertedAgain) {
  const TemporaryDirectory temporary("znu-second-run");
  const std::string& directory = temporary.path();
  const std::map<std::string, std::string> before = {
      {"STALE.LGD", WithStaleRecord(ReferenceConversion(OldRecords(50)), 17)},
      {"TORN.LGD", ReferenceConversion(OldRecords(20)) + std::string(100, 'T')},
      {"DOUBT.LGD", WithStaleRecord(ReferenceConversion(OldRecords(2)), 0)},
      {"WHOLE.LGD", ReferenceConversion(OldRecords(30))},
      {"OLD.LGD", OldRecords(7)},
  };
  for (const auto& [name, bytes] : before) WriteFileBytes(directory + "/" + name, bytes);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    HeadlessEnd end = RunHeadless(ProgramIn(directory), std::chrono::seconds(60));
    ASSERT_TRUE(end.exited && end.status == 0) << DescribeEnd(end);
    for (const auto& [name, bytes] : before) {
      std::string expected = name == "OLD.LGD" ? ReferenceConversion(bytes) : bytes;
      EXPECT_TRUE(ReadFileBytes(directory + "/" + name) == expected) << name;
    }
    EXPECT_EQ(DirectoryNames(directory).size(), before.size()) << "no scratch file is left";
  }
}

}  // namespace
