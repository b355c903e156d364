/*
 * Replaces a data file with a freshly written scratch file in a real directory, then checks what
 * stands under the data file's name. The first test prepares each replacement in a child process,
 * disturbs the directory and only then replaces, so the parent can judge the exit status and the
 * bytes left. The second walks through the full order in its own process: open the data file,
 * create the scratch file from it, write, replace, close. Both work through the shared Data and
 * Scratch files.
 */
#include "replacement/exchange.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "console/exit_statuses.h"
#include "replacement/replacement_test_files.h"
#include "support/extended_attributes.h"
#include "support/open_record_file.h"

namespace {

class Exchange : public InReplacementDirectory {};

// Only what this run wrote goes over only what it read. Each change made between the opening
// and the replacement ends the run with 70 and renames nothing.
TEST_F(Exchange, ADataFileChangedDuringItsConversionIsLeftAsItIs) {
  const struct {
    const char* what;
    std::function<void()> change;
    std::string dataAfter;  // the bytes the data file's name then holds
    int runError;
  } cases[] = {
      {"nothing", [] {}, "new", 0},
      {"records appended", [] { std::ofstream("D.LGD", std::ios::app) << "+more"; },
       "old-content+more", RunErrorWriteProtectedOrSharing},
      {"cut shorter", [] { truncate("D.LGD", 3); }, "old", RunErrorWriteProtectedOrSharing},
      {"rewritten at the same size", [] { WriteWholeFile("D.LGD", "OLD-CONTENT"); }, "OLD-CONTENT",
       RunErrorWriteProtectedOrSharing},
      {"newer file saved by rename",
       [] {
         // The save is written under another name and moved over, so D.LGD becomes a different
         // file while the run still holds the old one open.
         WriteWholeFile("SAVE.TMP", "newer save");
         rename("SAVE.TMP", "D.LGD");
       },
       "newer save", RunErrorWriteProtectedOrSharing},
      {"link swapped in",
       [] {
         // Reading D.LGD afterwards follows the link, so "other file" shows that both the link and
         // its target were left alone.
         WriteWholeFile("OTHER", "other file");
         rename("OTHER", "D.LGD.target");
         unlink("D.LGD");
         symlink("D.LGD.target", "D.LGD");
       },
       "other file", RunErrorWriteProtectedOrSharing},
      {"removed", [] { unlink("D.LGD"); }, "", RunErrorWriteProtectedOrSharing},
      {"scratch name taken by another file",
       [] {
         // The scratch name no longer leads to what this run wrote. Renaming by name alone would
         // put "intruder" into D.LGD.
         WriteWholeFile("X", "intruder");
         rename("X", "VUZ.TMP");
       },
       "old-content", RunErrorWriteProtectedOrSharing},
      {"made read-only", [] { chmod("D.LGD", 0444); }, "old-content", RunErrorAccessDenied},
  };
  for (const auto& c : cases) {
    WriteWholeFile("D.LGD", "old-content");
    // A refused replacement ends the process, so each case needs a child of its own for the loop
    // to go on.
    ChildResult child = RunInChild([&] {
      PrepareReplacement("new");
      c.change();
      ReplaceFile(Data, Scratch);
    });
    // ChildBodyReturned means that the body ran to its end, which the table writes as 0.
    int status = child.exitStatus == ChildBodyReturned ? 0 : child.exitStatus;
    EXPECT_EQ(status, c.runError) << c.what << ": " << child.output;
    EXPECT_EQ(ReadWholeFile("D.LGD"), c.dataAfter) << c.what;
    // Leftovers would spoil the next case: writing D.LGD while it is still a link would change the
    // link's target.
    EmptyWorkingDirectory();
  }
}

// Extended attributes, the ACL among them, come with the new file; one the directory gave the
// scratch file by itself (from its default ACL) and the data file lacks does not.
TEST_F(Exchange, ExtendedAttributesAndAclsAreKeptExactly) {
  WriteWholeFile("A.LGD", "old");
  const std::string acl = PosixAccessAcl(12345, 4);
  // The length 9 counts "station 7" without its closing NUL.
  if (setxattr("A.LGD", "user.logbook", "station 7", 9, 0) != 0 ||
      setxattr("A.LGD", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes or ACLs: " << strerror(errno);
  }
  ASSERT_EQ(mkdir("sub", 0755), 0);
  WriteWholeFile("sub/B.LGD", "old");
  // The default ACL is set after B.LGD exists, so B.LGD inherits nothing while a scratch file
  // created later in sub does.
  ASSERT_EQ(setxattr("sub", "system.posix_acl_default", acl.data(), acl.size(), 0), 0);
  ASSERT_NE(ExtendedAttribute("sub/B.LGD", "system.posix_acl_access"), acl)
      << "B has no ACL of its own";

  OpenExistingRecordFile(Data, "A.LGD", 1);
  CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data);
  WriteScratch("new");
  ReplaceFile(Data, Scratch);
  // Data and Scratch are used again for the second pair, so the first pair is closed before that.
  CloseAllFiles();
  OpenExistingRecordFile(Data, "sub/B.LGD", 1);
  CreateScratchRecordFile(Scratch, "sub/VUZ.TMP", 1, Data);
  // This is checked before anything is written or replaced, so the inherited ACL must already go
  // when the scratch file is created.
  EXPECT_EQ(ExtendedAttribute("sub/VUZ.TMP", "system.posix_acl_access"), "")
      << "inherited ACL removed";
  WriteScratch("new");
  ReplaceFile(Data, Scratch);
  CloseAllFiles();

  EXPECT_EQ(ReadWholeFile("A.LGD"), "new");
  EXPECT_EQ(ExtendedAttribute("A.LGD", "user.logbook"), "station 7");
  EXPECT_EQ(ExtendedAttribute("A.LGD", "system.posix_acl_access"), acl);
  // On a file with an ACL mask, the group bits of the mode show that mask and not the owning
  // group's entry.
  EXPECT_EQ(ModeOf("A.LGD"), 0660u) << "the mask is the group bits";
  EXPECT_EQ(ReadWholeFile("sub/B.LGD"), "new");
  EXPECT_EQ(ExtendedAttribute("sub/B.LGD", "system.posix_acl_access"), "");
}

}  // namespace
