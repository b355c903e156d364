#include "console/record_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "console/record_files_table.h"
#include "console/run_error.h"
#include "platform/file_openers.h"
#include "platform/system_calls.h"
#include "support/open_record_file.h"
#include "support/report_pattern.h"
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

// How a second number is opened on the file another number has open: DuplicateRecordFile or
// ViewRecordFile.
using SecondOpening = void (*)(int fileNumber, int otherFileNumber, int recordLength, CallSite);

// Number 3 opened by `second` on the file number 1 has open, after another file has been saved
// under its name, reads that file in its own record length; number 1 reads it still once 3 is
// closed.
void ExpectTheSecondNumberReadsTheOpenFile(SecondOpening second) {
  WriteWholeFile("D.LGD", "0123456789abcdefghij");
  OpenExistingRecordFile(1, "D.LGD", 4);
  WriteWholeFile("NEWER", "newer content, saved over the name");
  ASSERT_EQ(rename("NEWER", "D.LGD"), 0);
  second(3, 1, 10, CallSite::Current());
  EXPECT_EQ(FileLength(3), 20);
  std::string records(20, '\xAA');
  ReadRecords(3, 1, records.data(), 2);
  EXPECT_EQ(records, "0123456789abcdefghij");
  CloseFile(3);
  std::string first(4, '\xAA');
  ReadRecords(1, 1, first.data(), 1);  // the first number is still open on it
  EXPECT_EQ(first, "0123");
}

// A second number that is open already is refused with 55, one on a number not open with 52.
void ExpectTakenAndUnopenedNumbersRefused(SecondOpening second) {
  ChildResult taken = RunInChild([second] { second(1, 1, 10, CallSite::Current()); });
  EXPECT_EQ(taken.exitStatus, RunErrorFileAlreadyOpen);
  ChildResult notOpen = RunInChild([second] { second(4, 9, 10, CallSite::Current()); });
  EXPECT_EQ(notOpen.exitStatus, RunErrorBadFileNumber);
}

// A duplicate reads the very file the first number has open, in its own record length, even
// after another file has been saved under the name: what it finds out holds for that file.
TEST_F(DataRecordFiles, ADuplicateReadsTheOpenFileNotTheName) {
  ASSERT_NO_FATAL_FAILURE(ExpectTheSecondNumberReadsTheOpenFile(DuplicateRecordFile));
  ExpectTakenAndUnopenedNumbersRefused(DuplicateRecordFile);
}

// A view reads the open file through the first number's own handle, in its own record length:
// closing the view leaves that handle open for the first number, and closing the first number
// closes the view with it, so the view never reads through a handle closed under it (nor a
// later file's that took its descriptor).
TEST_F(DataRecordFiles, AViewReadsTheOpenFileAndGoesWithIt) {
  ASSERT_NO_FATAL_FAILURE(ExpectTheSecondNumberReadsTheOpenFile(ViewRecordFile));

  ViewRecordFile(3, 1, 10);
  CloseFile(1);
  WriteWholeFile("E.LGD", "another file, likely on the same descriptor");
  OpenExistingRecordFile(1, "E.LGD", 4);
  ChildResult closed = RunInChild([] {
    char buffer[10];
    ReadRecords(3, 1, buffer, 1);
  });
  EXPECT_EQ(closed.exitStatus, RunErrorBadFileNumber) << closed.output;
  ViewRecordFile(3, 1, 10);  // the number is free again
  CloseFile(3);

  ExpectTakenAndUnopenedNumbersRefused(ViewRecordFile);
}

// Files opened ahead of their turn: as many as watches can be had (here two), each taken at its
// turn while its name still holds it, its watch on from its opening and the one look made once
// every watch began; one that another file was saved over since, and one not opened ahead, are
// opened at their turn.
int WatchesGranted = 0;
TEST_F(DataRecordFiles, FilesOpenedAheadAreTakenWhileTheirNamesHoldThem) {
  for (const char* name : {"A.LGD", "B.LGD", "C.LGD", "D.LGD"}) {
    WriteWholeFile(name, std::string(1, name[0]) + "-old");
  }
  WatchesGranted = 0;
  FileCalls.inotify_add_watch = [](int queue, const char* path, uint32_t mask) {
    if (++WatchesGranted > 2) return errno = ENOSPC, -1;
    return SystemFileCalls.inotify_add_watch(queue, path, mask);
  };
  const std::size_t taken = OpenRecordFilesAhead({"A.LGD", "B.LGD", "C.LGD", "D.LGD"});
  FileCalls = SystemFileCalls;
  EXPECT_EQ(taken, 2u) << "the names after the last watch had are left to be tried again";
  WriteWholeFile("NEWER", "B-new");
  ASSERT_EQ(rename("NEWER", "B.LGD"), 0);
  const struct {
    const char* name;
    const char* content;
    bool takenAhead;
  } cases[] = {
      {"A.LGD", "A-old", true},
      {"B.LGD", "B-new", false},
      {"C.LGD", "C-old", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenExistingRecordFile(1, c.name, 1);
    EXPECT_EQ(UnheldSinceWatchBegan(OpenRecordFileEntry(1, CallSite::Current()).handle),
              c.takenAhead);
    std::string bytes(5, '\xAA');
    ReadRecords(1, 1, bytes.data(), 5);
    EXPECT_EQ(bytes, c.content);
    CloseFile(1);
  }
}

// A name reaches the existing file whatever its letter case, an exact match first; no second
// file is made.
TEST_F(DataRecordFiles, NamesReachTheExistingFileInAnyLetterCaseAnExactMatchFirst) {
  WriteWholeFile("a.lgd", "lower");
  WriteWholeFile("Mixed.Lgd", "mixed");
  WriteWholeFile("B.LGD", "UPPER");
  WriteWholeFile("b.lgd", "lower");
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"A.LGD", "lower"},     {"a.LGD", "lower"}, {"MIXED.LGD", "mixed"},
      {"mixed.lgd", "mixed"}, {"B.LGD", "UPPER"}, {"b.lgd", "lower"},
  };
  for (const auto& c : cases) {
    OpenExistingRecordFile(1, c.name, 5);
    std::string record(5, '\xAA');
    ReadRecords(1, 1, record.data(), 1);
    CloseFile(1);
    EXPECT_EQ(record, c.content) << c.name;
  }
  EXPECT_EQ(DirectoryNames(), (std::vector<std::string>{"B.LGD", "Mixed.Lgd", "a.lgd", "b.lgd"}));
}

// Records past the end read as zero bytes, whole or in part, however far past; reading changes
// nothing.
TEST_F(DataRecordFiles, RecordsBeyondTheEndReadAsZeroBytes) {
  WriteWholeFile("D.LGD", "0123456789abcde");  // one record of 10 and half of the next
  OpenExistingRecordFile(1, "D.LGD", 10);
  const struct {
    RecordNumber record;
    std::string expected;
  } cases[] = {
      {1, "0123456789"},
      {2, "abcde\0\0\0\0\0"s},
      {3, std::string(10, '\0')},
      {1000, std::string(10, '\0')},
  };
  for (const auto& c : cases) {
    std::string buffer(10, '\xAA');
    ReadRecords(1, c.record, buffer.data(), 1);
    EXPECT_EQ(buffer, c.expected) << "record " << c.record;
  }
  EXPECT_EQ(FileLength(1), 15) << "reading changed nothing";
}

// Each case runs with file 1 open on THERE.LGD ("12345678") with record length 8.
TEST_F(DataRecordFiles, FailuresEndTheRunWithTheirNumber) {
  WriteWholeFile("THERE.LGD", "12345678");
  OpenExistingRecordFile(1, "THERE.LGD", 8);
  const struct {
    const char* what;
    int runError;
    std::function<void()> call;
  } cases[] = {
      {"read record 0", RunErrorBadRecordNumber,
       [] {
         char b[8];
         ReadRecords(1, 0, b, 1);
       }},
      {"read beyond 2^32 bytes", RunErrorBadRecordNumber,
       [] {
         char b[8];
         ReadRecords(1, 536870913, b, 1);
       }},
      {"read an unopened number", RunErrorBadFileNumber,
       [] {
         char b[8];
         ReadRecords(3, 1, b, 1);
       }},
      {"length of an unopened number", RunErrorBadFileNumber, [] { FileLength(3); }},
      {"open number 0", RunErrorBadFileNumber, [] { OpenExistingRecordFile(0, "THERE.LGD", 8); }},
      {"open number 256", RunErrorBadFileNumber,
       [] { OpenExistingRecordFile(256, "THERE.LGD", 8); }},
      {"open an empty name", RunErrorBadFileNumber, [] { OpenExistingRecordFile(2, "", 8); }},
      {"open a number in use", RunErrorFileAlreadyOpen,
       [] { OpenExistingRecordFile(1, "THERE.LGD", 8); }},
      {"record length 0", RunErrorArgumentOutOfRange,
       [] { OpenExistingRecordFile(2, "THERE.LGD", 0); }},
      {"record length 32768", RunErrorArgumentOutOfRange,
       [] { OpenExistingRecordFile(2, "THERE.LGD", 32768); }},
      {"open in a missing directory", RunErrorFileNotFound,
       [] { OpenExistingRecordFile(2, "NODIR/X.LGD", 8); }},
  };
  for (const auto& c : cases) {
    ChildResult child = RunInChild(c.call);
    EXPECT_EQ(child.exitStatus, c.runError) << c.what << ": " << child.output;
    EXPECT_NE(child.output.find(ReportMessage(c.runError)), std::string::npos)
        << c.what << ": " << child.output;
  }
  EXPECT_EQ(ReadWholeFile("THERE.LGD"), "12345678");
}

TEST_F(DataRecordFiles, InvalidNamesEndTheRunWith64) {
  const std::string names[] = {
      "A\x01.LGD", "A\"B.LGD", "A+B.LGD", "A,B.LGD", "A:B.LGD", "A;B.LGD",
      "A<B.LGD",   "A=B.LGD",  "A>B.LGD", "A[B.LGD", "A]B.LGD", "A|B.LGD",
      "A.B.LGD",   "A*.LGD",   "A?.LGD",  "\x1f",    "A\0B"s,   "SUB/A.B.C",
  };
  for (const std::string& name : names) {
    ChildResult open = RunInChild([&] { OpenExistingRecordFile(2, name, 8); });
    EXPECT_EQ(open.exitStatus, RunErrorBadFileName) << testing::PrintToString(name);
  }
  EXPECT_EQ(DirectoryNames(), std::vector<std::string>{}) << "nothing was created";
}

}  // namespace
