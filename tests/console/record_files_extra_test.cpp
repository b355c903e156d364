/*
 * Puts record files through their calls on real files in a temporary directory: a file is opened
 * or created under a number with a record length, and its records, counted from 1, are read and
 * written through that number. Calls that succeed run in the test's own process. A call that must
 * fail ends its process, so it runs in a child, whose exit status and output are compared with the
 * expected error number. The child works on the same directory, so the test can then check that a
 * refused call left the files as they were.
 */
#include "console/record_files_extra.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "console/run_error.h"
#include "support/headless_run.h"
#include "support/report_pattern.h"
#include "support/test_files.h"

namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

class RecordFiles : public InTempDirectory {
 protected:
  // Several tests end with file 1 still open. Without the closing here, the next test in the same
  // process would find the number in use (55). It comes before the base class finishes with the
  // directory the files lie in.
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

TEST_F(RecordFiles, OpeningAMissingNameCreatesItEmptyInUpperCase) {
  OpenRecordFile(1, "new.lgd", 117);
  EXPECT_EQ(FileLength(1), 0);
  CloseFile(1);
  EXPECT_EQ(DirectoryNames(), Names{"NEW.LGD"});
}

// The 1000 bytes written first make the length of 0 prove that the old content went, not merely
// that a new file is empty.
TEST_F(RecordFiles, CreateEmptiesAnExistingFile) {
  WriteWholeFile("OLD.LGD", std::string(1000, 'x'));
  CreateRecordFile(1, "OLD.LGD", 117);
  EXPECT_EQ(FileLength(1), 0);
  CloseFile(1);
  EXPECT_EQ(ReadWholeFile("OLD.LGD"), "");
}

// The record length of 5 is the length of both contents, so record 1 is the whole file and tells
// which one was reached.
TEST_F(RecordFiles, NamesReachTheExistingFileInAnyLetterCase) {
  WriteWholeFile("a.lgd", "lower");
  WriteWholeFile("Mixed.Lgd", "mixed");
  const struct {
    const char* name;
    const char* content;
  } cases[] = {
      {"A.LGD", "lower"}, {"a.LGD", "lower"}, {"MIXED.LGD", "mixed"}, {"mixed.lgd", "mixed"}};
  for (const auto& c : cases) {
    OpenRecordFile(1, c.name, 5);
    char record[5];
    ReadRecord(1, 1, record, 5);
    CloseFile(1);
    EXPECT_EQ(std::string(record, 5), c.content) << c.name;
  }
  EXPECT_EQ(DirectoryNames(), (Names{"Mixed.Lgd", "a.lgd"})) << "no second file was made";
}

TEST_F(RecordFiles, AnExactMatchComesFirst) {
  WriteWholeFile("a.lgd", "lower");
  WriteWholeFile("A.LGD", "UPPER");
  for (const char* name : {"a.lgd", "A.LGD"}) {
    OpenRecordFile(1, name, 5);
    char record[5];
    ReadRecord(1, 1, record, 5);
    CloseFile(1);
    EXPECT_EQ(std::string(record, 5), ReadWholeFile(name));
  }
}

// Record r begins at byte (r - 1) * 10. Record 2 therefore begins at byte 10 of 15: five bytes
// come from the file and five are filled with zeros.
TEST_F(RecordFiles, RecordsBeyondTheEndReadAsZeroBytes) {
  WriteWholeFile("D.LGD", "0123456789abcde");  // one record of 10 and half of the next
  OpenRecordFile(1, "D.LGD", 10);
  const struct {
    RecordNumber record;
    int count;
    std::string expected;
  } cases[] = {
      {1, 10, "0123456789"},
      {1, 4, "0123"},
      {2, 10, "abcde\0\0\0\0\0"s},
      {3, 10, std::string(10, '\0')},
      {1000, 10, std::string(10, '\0')},
  };
  for (const auto& c : cases) {
    // Filled with a byte that is neither zero nor in the file, so a read that leaves part of the
    // buffer untouched is noticed.
    std::string buffer(c.count, '\xAA');
    ReadRecord(1, c.record, buffer.data(), c.count);
    EXPECT_EQ(buffer, c.expected) << "record " << c.record;
  }
  std::string block(30, '\xAA');
  // The last argument counts records here, not bytes as in ReadRecord: 3 records of 10 fill the 30
  // bytes.
  ReadRecords(1, 1, block.data(), 3);
  EXPECT_EQ(block, "0123456789abcde"s + std::string(15, '\0'));
  EXPECT_EQ(FileLength(1), 15) << "reading changed nothing";
}

TEST_F(RecordFiles, WritesLandAtTheirRecordPositions) {
  CreateRecordFile(2, "W.LGD", 4);
  WriteRecord(2, 1, "AAAA", 4);
  // A count below the record length is allowed. The later write of four bytes covers record 2
  // whole, so the final content does not depend on what followed "BB" in the meantime.
  WriteRecord(2, 2, "BB", 2);
  WriteRecords(2, 3, "CCCCDDDD", 2);
  WriteRecord(2, 2, "bbbb", 4);
  EXPECT_EQ(FileLength(2), 16);
  SyncFile(2);
  CloseFile(2);
  EXPECT_EQ(ReadWholeFile("W.LGD"), "AAAAbbbbCCCCDDDD");
}

TEST_F(RecordFiles, AFileWithoutWriteBitsOpensForReadingOnly) {
  WriteWholeFile("RO.LGD", "readonly");
  chmod("RO.LGD", 0444);
  OpenRecordFile(1, "RO.LGD", 8);
  char record[8];
  ReadRecord(1, 1, record, 8);
  EXPECT_EQ(std::string(record, 8), "readonly");
  // The opening has already succeeded in the parent, so the refusal can only come from the write.
  ChildResult child = RunInChild([] { WriteRecord(1, 1, "written!", 8); });
  EXPECT_EQ(child.exitStatus, RunErrorAccessDenied);
  EXPECT_EQ(ReadWholeFile("RO.LGD"), "readonly");
}

// The pattern matches in any letter case, but passes over names with a leading dot and
// directories. A name without a wildcard finds its file in any letter case too.
TEST_F(RecordFiles, DeleteRemovesMatchingOrdinaryFilesOnly) {
  for (const char* name : {"a.tmp", "B.TMP", "C.LGD", "LONGNAME.TMP", ".hidden.tmp"}) {
    WriteWholeFile(name, "x");
  }
  mkdir("D.TMP", 0755);
  DeleteFile("*.TMP");
  EXPECT_EQ(DirectoryNames(), (Names{".hidden.tmp", "C.LGD", "D.TMP"}));
  DeleteFile("c.lgd");
  EXPECT_EQ(DirectoryNames(), (Names{".hidden.tmp", "D.TMP"}));
}

TEST_F(RecordFiles, RenameGivesTheFileTheNewName) {
  WriteWholeFile("x.lgd", "content");
  RenameFile("X.LGD", "Y.LGD");
  EXPECT_EQ(DirectoryNames(), Names{"Y.LGD"});
  EXPECT_EQ(ReadWholeFile("Y.LGD"), "content");
}

// The number serves twice: as the exit status expected of the child and as the key to the message
// its output must contain.
struct FailureCase {
  const char* what;
  int runError;
  std::function<void()> call;
};

// Each case runs in a directory holding THERE.LGD ("12345678"), READONLY.LGD (no write bits),
// OTHER.LGD, the directory DIR.LGD, and file 1 open on THERE.LGD with record length 8.
const FailureCase FailureCases[] = {
    {"read record 0", 63,
     [] {
       char b[8];
       ReadRecord(1, 0, b, 8);
     }},
    {"write record -1", 63, [] { WriteRecord(1, -1, "x", 1); }},
    {"read beyond 2^32 bytes", 63,
     [] {
       char b[8];
       // With records of 8 bytes this one begins at 536870912 * 8 = 4294967296, exactly 2^32, so
       // it is the first record wholly past the limit.
       ReadRecord(1, 536870913, b, 8);
     }},
    {"write beyond 2^32 bytes", 63, [] { WriteRecords(1, 536870000, "12345678", 1000); }},
    {"read count above L", 59,
     [] {
       // The buffer has room for all 9 bytes; only the record length of 8 is exceeded.
       char b[9];
       ReadRecord(1, 1, b, 9);
     }},
    {"write count above L", 59, [] { WriteRecord(1, 1, "123456789", 9); }},
    {"read an unopened number", 52,
     [] {
       char b[8];
       ReadRecord(3, 1, b, 8);
     }},
    {"length of an unopened number", 52, [] { FileLength(3); }},
    {"write number 0", 52, [] { WriteRecord(0, 1, "x", 1); }},
    {"open number 0", 52, [] { OpenRecordFile(0, "X.LGD", 8); }},
    {"open number 256", 52, [] { OpenRecordFile(256, "X.LGD", 8); }},
    {"open an empty name", 52, [] { OpenRecordFile(2, "", 8); }},
    {"open a number in use", 55, [] { OpenRecordFile(1, "X.LGD", 8); }},
    {"record length 0", 5, [] { OpenRecordFile(2, "X.LGD", 0); }},
    {"record length 32768", 5, [] { OpenRecordFile(2, "X.LGD", 32768); }},
    {"open a directory", 75, [] { OpenRecordFile(2, "dir.lgd", 8); }},
    {"open in a missing directory", 76, [] { OpenRecordFile(2, "NODIR/X.LGD", 8); }},
    {"write a read-only file", 75,
     [] {
       OpenRecordFile(2, "READONLY.LGD", 8);
       WriteRecord(2, 1, "x", 1);
     }},
    {"create over a read-only file", 75, [] { CreateRecordFile(2, "READONLY.LGD", 8); }},
    {"delete a read-only file", 75, [] { DeleteFile("READONLY.LGD"); }},
    {"delete nothing", 53, [] { DeleteFile("NONE.LGD"); }},
    {"delete a directory only", 53, [] { DeleteFile("DIR.LGD"); }},
    {"delete an open file", 55, [] { DeleteFile("there.lgd"); }},
    {"rename a missing file", 53, [] { RenameFile("NONE.LGD", "NEW.LGD"); }},
    {"rename onto an existing name", 58, [] { RenameFile("READONLY.LGD", "other.lgd"); }},
    {"rename an open file", 55, [] { RenameFile("THERE.LGD", "NEW.LGD"); }},
    {"rename into a missing directory", 76, [] { RenameFile("READONLY.LGD", "NODIR/X.LGD"); }},
    {"rename with a wildcard", 64, [] { RenameFile("READONLY.LGD", "*.LGD"); }},
};

TEST_F(RecordFiles, FailuresEndTheRunWithTheirNumber) {
  WriteWholeFile("THERE.LGD", "12345678");
  WriteWholeFile("READONLY.LGD", "readonly");
  WriteWholeFile("OTHER.LGD", "other");
  chmod("READONLY.LGD", 0444);
  mkdir("DIR.LGD", 0755);
  // Opened in the parent, so that every child starts with number 1 in use; what a child does to
  // its own table of numbers does not carry over to the next case.
  OpenRecordFile(1, "THERE.LGD", 8);
  for (const FailureCase& c : FailureCases) {
    ChildResult child = RunInChild(c.call);
    EXPECT_EQ(child.exitStatus, c.runError) << c.what << ": " << child.output;
    EXPECT_NE(child.output.find(ReportMessage(c.runError)), std::string::npos)
        << c.what << ": " << child.output;
  }
  EXPECT_EQ(ReadWholeFile("THERE.LGD"), "12345678");
  EXPECT_EQ(ReadWholeFile("READONLY.LGD"), "readonly");
}

// A missing file whose creation is refused stays a refusal (75), however the later ways of
// opening fail; the path exists, so it is not 76. Root is let into every directory, so the
// child runs as nobody then.
TEST_F(RecordFiles, AMissingFileThatMayNotBeCreatedIsRefusedAccess) {
  // Lets the unprivileged user pass through the temporary directory, so that the refusal comes
  // from CLOSED, which can be searched but not written.
  ASSERT_EQ(chmod(".", 0755), 0);
  ASSERT_EQ(mkdir("CLOSED", 0555), 0);
  for (auto open : {OpenRecordFile, CreateRecordFile}) {
    ChildResult child = RunInChild([open] {
      // The group is changed first: once the user is no longer root, setgid would be refused.
      if (geteuid() == 0 && (setgid(NobodyGroupId()) != 0 || setuid(NobodyUserId()) != 0)) {
        _exit(ChildBodyReturned + 1);
      }
      // A default argument is not available through a function pointer, so the call site is passed
      // explicitly.
      open(1, "CLOSED/NEW.LGD", 8, CallSite::Current());
    });
    EXPECT_EQ(child.exitStatus, RunErrorAccessDenied) << child.output;
    EXPECT_NE(child.output.find("Error 75 occurred"), std::string::npos) << child.output;
  }
  EXPECT_EQ(DirectoryNames("CLOSED"), Names{}) << "nothing was created";
}

// The name is judged before anything is looked up: SUB does not exist, yet "SUB/A.B.C" gives 64
// and not 76, and renaming these missing files gives 64 and not 53. The s suffix on "A\0B" keeps
// the zero byte and what follows it in the string.
TEST_F(RecordFiles, InvalidNamesEndTheRunWith64) {
  const std::string names[] = {
      "A\x01.LGD", "A\"B.LGD", "A+B.LGD", "A,B.LGD", "A:B.LGD", "A;B.LGD",
      "A<B.LGD",   "A=B.LGD",  "A>B.LGD", "A[B.LGD", "A]B.LGD", "A|B.LGD",
      "A.B.LGD",   "A*.LGD",   "A?.LGD",  "\x1f",    "A\0B"s,   "SUB/A.B.C",
  };
  for (const std::string& name : names) {
    ChildResult open = RunInChild([&] { OpenRecordFile(2, name, 8); });
    EXPECT_EQ(open.exitStatus, RunErrorBadFileName) << testing::PrintToString(name);
    ChildResult rename = RunInChild([&] { RenameFile(name, "X.LGD"); });
    EXPECT_EQ(rename.exitStatus, RunErrorBadFileName) << testing::PrintToString(name);
  }
  EXPECT_EQ(DirectoryNames(), Names{}) << "nothing was created";
}

}  // namespace
