#include "console/record_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "console/run_error.h"
#include "support/test_files.h"

namespace {

using namespace std::string_literals;

class DataRecordFiles : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

// A data file is opened only when its name is an ordinary file itself; whatever else stands
// there after the listing is refused before a byte is read, and a missing file is not made.
TEST_F(DataRecordFiles, OnlyAnOrdinaryFileOpensAsADataFile) {
  ASSERT_EQ(mkdir("elsewhere", 0755), 0);
  WriteWholeFile("elsewhere/SECRET", "not for the scratch file");
  const struct {
    const char* what;
    std::function<void()> make;
    int runError;
  } cases[] = {
      {"missing", [] {}, RunErrorFileNotFound},
      {"link to a file", [] { ASSERT_EQ(symlink("elsewhere/SECRET", "D.LGD"), 0); },
       RunErrorAccessDenied},
      {"dangling link", [] { ASSERT_EQ(symlink("elsewhere/NONE", "D.LGD"), 0); },
       RunErrorAccessDenied},
      {"directory", [] { mkdir("D.LGD", 0755); }, RunErrorAccessDenied},
      {"pipe, nobody writing", [] { mkfifo("D.LGD", 0644); }, RunErrorAccessDenied},
  };
  for (const auto& c : cases) {
    c.make();
    ChildResult child = RunInChild([] {
      OpenExistingRecordFile(1, "D.LGD", 117);
      char buffer[117];
      ReadRecords(1, 1, buffer, 1);
    });
    EXPECT_EQ(child.exitStatus, c.runError) << c.what << ": " << child.output;
    EXPECT_EQ(access("elsewhere/NONE", F_OK), -1) << c.what << ": nothing created";
    std::filesystem::remove_all("D.LGD");
  }
  EXPECT_EQ(ReadWholeFile("elsewhere/SECRET"), "not for the scratch file");

  WriteWholeFile("d.lgd", "0123456789");
  OpenExistingRecordFile(1, "D.LGD", 4);  // any letter case reaches it
  EXPECT_EQ(FileLength(1), 10);
  std::string block(12, '\xAA');
  ReadRecords(1, 2, block.data(), 3);
  EXPECT_EQ(block, "456789"s + std::string(6, '\0')) << "past the end reads as zero bytes";
}

// A file cut by someone else while it is read is no file to convert: 70. One that grows is
// read as it was when opened (the replacement notices the growth).
TEST_F(DataRecordFiles, AFileCutWhileReadEndsWith70) {
  WriteWholeFile("C.LGD", std::string(100, 'c'));
  OpenExistingRecordFile(1, "C.LGD", 10);
  ASSERT_EQ(truncate("C.LGD", 45), 0);
  for (RecordNumber first : {4, 6}) {  // across the new end, and wholly behind it
    ChildResult child = RunInChild([first] {
      char buffer[20];
      ReadRecords(1, first, buffer, 2);
    });
    EXPECT_EQ(child.exitStatus, RunErrorWriteProtectedOrSharing) << "from record " << first;
    EXPECT_TRUE(child.output.starts_with("\r\nError 70 occurred")) << child.output;
  }
  std::string first(40, '\xAA');
  ReadRecords(1, 1, first.data(), 4);  // still all there
  EXPECT_EQ(first, std::string(40, 'c'));
  CloseFile(1);

  WriteWholeFile("G.LGD", std::string(15, 'g'));
  OpenExistingRecordFile(1, "G.LGD", 10);
  WriteWholeFile("G.LGD", std::string(30, 'h'));
  std::string grown(20, '\xAA');
  ReadRecords(1, 1, grown.data(), 2);
  EXPECT_EQ(grown, std::string(20, 'h'));
}

// A duplicate reads the very file the first number has open, in its own record length, even
// after another file has been saved under the name: what it finds out holds for that file.
TEST_F(DataRecordFiles, ADuplicateReadsTheOpenFileNotTheName) {
  WriteWholeFile("D.LGD", "0123456789abcdefghij");
  OpenExistingRecordFile(1, "D.LGD", 4);
  WriteWholeFile("NEWER", "newer content, saved over the name");
  ASSERT_EQ(rename("NEWER", "D.LGD"), 0);
  DuplicateRecordFile(3, 1, 10);
  EXPECT_EQ(FileLength(3), 20);
  std::string records(20, '\xAA');
  ReadRecords(3, 1, records.data(), 2);
  EXPECT_EQ(records, "0123456789abcdefghij");
  CloseFile(3);
  std::string first(4, '\xAA');
  ReadRecords(1, 1, first.data(), 1);  // the first number is still open on it
  EXPECT_EQ(first, "0123");

  ChildResult taken = RunInChild([] { DuplicateRecordFile(1, 1, 10); });
  EXPECT_EQ(taken.exitStatus, RunErrorFileAlreadyOpen);
  ChildResult notOpen = RunInChild([] { DuplicateRecordFile(4, 9, 10); });
  EXPECT_EQ(notOpen.exitStatus, RunErrorBadFileNumber);
}

}  // namespace
