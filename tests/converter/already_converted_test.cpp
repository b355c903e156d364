#include "converter/already_converted.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "console/record_files.h"
#include "converter/convert_file.h"
#include "support/old_layout.h"
#include "support/test_files.h"

namespace {

class AlreadyConverted : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

// Realistic old records: printable text fields and a valid date in most of them.
std::string RealisticOldLayoutBytes(std::size_t records, std::mt19937& random) {
  std::string bytes;
  std::uniform_int_distribution<int> letter('A', 'Z');
  for (std::size_t r = 0; r < records; ++r) {
    std::string record(117, ' ');
    for (char& c : record) c = static_cast<char>(letter(random));
    record.replace(8, 8, SampleDateTexts[r % 5]);
    bytes += record;
  }
  return bytes;
}

TEST_F(AlreadyConverted, TellsNewLayoutFromOldBothWays) {
  unsigned seed = std::random_device{}();
  std::printf("random seed %u\n", seed);
  std::mt19937 random(seed);
  const struct {
    const char* what;
    std::string bytes;
    bool converted;
  } cases[] = {
      // 19188 bytes are 164 old records and 117 new ones.
      {"old, 19188 bytes of random records", RandomOldLayoutBytes(19188, random), false},
      {"old, 19188 bytes of realistic records", RealisticOldLayoutBytes(164, random), false},
      {"new, 19188 bytes", ReferenceConversion(RandomOldLayoutBytes(117 * 117, random)), true},
      {"new, one record", ReferenceConversion(RealisticOldLayoutBytes(1, random)), true},
      {"new, 3000 records", ReferenceConversion(RealisticOldLayoutBytes(3000, random)), true},
      {"old, 3 records", RealisticOldLayoutBytes(3, random), false},
      {"empty", "", false},
      {"new plus one byte", ReferenceConversion(RealisticOldLayoutBytes(2, random)) + "x", false},
  };
  for (const auto& c : cases) {
    WriteWholeFile("CASE.LGD", c.bytes);
    EXPECT_EQ(IsAlreadyConverted("case.lgd"), c.converted) << c.what << ", seed " << seed;
    EXPECT_TRUE(ReadWholeFile("CASE.LGD") == c.bytes) << c.what << ": the file is only read";
    OpenRecordFile(1, "CASE.LGD", 1);  // the check closed its file number again
    CloseFile(1);
  }
}

TEST_F(AlreadyConverted, OneWrongDayNumberAnywhereMeansNotConverted) {
  std::mt19937 random(7);
  const std::string converted = ReferenceConversion(RealisticOldLayoutBytes(4100, random));
  for (std::size_t record : {0u, 2047u, 2048u, 4099u}) {  // either side of a block edge
    std::string damaged = converted;
    damaged[record * 164 + 117] ^= 1;
    WriteWholeFile("D.LGD", damaged);
    EXPECT_FALSE(IsAlreadyConverted("D.LGD")) << "record " << record + 1;
  }
}

TEST_F(AlreadyConverted, AConvertedFileIsRecognisedAfterConvertFile) {
  std::mt19937 random(11);
  WriteWholeFile("R.LGD", RealisticOldLayoutBytes(164, random));
  EXPECT_FALSE(IsAlreadyConverted("R.LGD"));
  ConvertFile("R.LGD");
  EXPECT_TRUE(IsAlreadyConverted("R.LGD"));
}

}  // namespace
