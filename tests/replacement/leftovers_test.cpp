#include "replacement/leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "replacement/replacement_test_files.h"
#include "replacement/run_lock.h"
#include "support/cut_short_run.h"
#include "support/open_record_file.h"

namespace {

class Leftovers : public InReplacementDirectory {};

struct Listed {
  std::string name;
  bool first;
  bool operator==(const Listed&) const = default;
};

std::vector<Listed> ListedCandidates() {
  std::vector<Listed> listed;
  for (const ScratchLeftover& candidate : FilesOfScratchNames("VUZ.TMP").candidates) {
    listed.push_back({candidate.name, candidate.first});
  }
  std::sort(listed.begin(), listed.end(),
            [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return listed;
}

// Only the user's own ordinary files with one link, spelt exactly as names of the scratch
// sequence, are candidates; a directory, a link, a second name, another spelling or another
// number of digits is nobody's leftover.
TEST_F(Leftovers, OnlyTheUsersOwnFilesOfTheScratchNamesAreCandidates) {
  WriteWholeFile("VUZ.TMP", "old records of a replaced data file");
  WriteWholeFile("VUZ00001.TMP", "");
  WriteWholeFile("VUZ00002.TMP", "anything else");
  WriteWholeFile("vuz00003.tmp", "converted");
  WriteWholeFile("VUZ0004.TMP", "converted");  // four digits: no name of the sequence
  WriteWholeFile("VUZ00005.TMP", "converted");
  ASSERT_EQ(link("VUZ00005.TMP", "SECOND.NAM"), 0);
  ASSERT_EQ(mkdir("VUZ00006.TMP", 0755), 0);
  ASSERT_EQ(symlink("VUZ.TMP", "VUZ00007.TMP"), 0);
  EXPECT_EQ(
      ListedCandidates(),
      (std::vector<Listed>{{"VUZ.TMP", true}, {"VUZ00001.TMP", false}, {"VUZ00002.TMP", false}}));
  const Names before = DirectoryNames();
  for (ScratchLeftover& candidate : FilesOfScratchNames("VUZ.TMP").candidates) {
    ASSERT_TRUE(OpenScratchLeftover(Scratch, candidate, 1)) << candidate.name;
    EXPECT_EQ(FileLength(Scratch), static_cast<std::int64_t>(ReadWholeFile(candidate.name).size()))
        << "the candidate is the file open";
    CloseFile(Scratch);
  }
  EXPECT_EQ(DirectoryNames(), before) << "listing and opening remove nothing";
}

// A candidate goes only while its name still leads to the very file that was read, unchanged:
// a file saved over the name, or content written after the reading, stays.
TEST_F(Leftovers, OnlyTheFileThatWasReadIsRemoved) {
  const struct {
    const char* what;
    std::function<void()> change;  // between the opening and the removal
    const char* after;             // what the name holds afterwards; nullptr: no entry
  } cases[] = {
      {"nothing", [] {}, nullptr},
      {"another file saved over the name",
       [] {
         WriteWholeFile("NEW", "someone's save");
         rename("NEW", "VUZ00001.TMP");
       },
       "someone's save"},
      {"records appended", [] { std::ofstream("VUZ00001.TMP", std::ios::app) << "+more"; },
       "converted+more"},
      {"removed already", [] { unlink("VUZ00001.TMP"); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EmptyWorkingDirectory();
    WriteWholeFile("VUZ00001.TMP", "converted");
    std::vector<ScratchLeftover> candidates = FilesOfScratchNames("VUZ.TMP").candidates;
    ASSERT_EQ(candidates.size(), 1u);
    ASSERT_TRUE(OpenScratchLeftover(Scratch, candidates[0], 1));
    c.change();
    RemoveScratchLeftover(Scratch, candidates[0]);
    struct stat info {};
    if (c.after == nullptr) {
      EXPECT_NE(lstat("VUZ00001.TMP", &info), 0);
    } else {
      EXPECT_EQ(ReadWholeFile("VUZ00001.TMP"), c.after);
    }
    // The file number is free again.
    WriteWholeFile("OTHER", "x");
    OpenExistingRecordFile(Scratch, "OTHER", 1);
    CloseFile(Scratch);
  }
}

// A run that notes the scratch name it is about to use and is then cut short leaves its lock
// file with the note: the next listing marks that name noted, and only that one. A file of those
// names that another name leads to, or another user's, is listed apart and never a candidate.
TEST_F(Leftovers, TheNameACutShortRunNotedIsMarkedAndOtherFilesAreListedApart) {
  WriteWholeFile("VUZ.TMP", "converted");
  WriteWholeFile("VUZ00001.TMP", "converted");
  WriteWholeFile("VUZ00002.TMP", "converted");
  ASSERT_EQ(link("VUZ00002.TMP", "SECOND.NAM"), 0);
  const bool asRoot = geteuid() == 0;
  if (asRoot) {
    WriteWholeFile("VUZ00003.TMP", "converted");
    ASSERT_EQ(chown("VUZ00003.TMP", 65534, 65534), 0);
  }
  for (const char* noted : {"", "VUZ00001.TMP"}) {
    SCOPED_TRACE(noted);
    if (*noted != '\0') {
      const std::string name = noted;
      ASSERT_EQ(RunCutShortAfterNoting(name).exitStatus, 0);
    }
    std::vector<std::string> marked;
    for (const ScratchLeftover& candidate : FilesOfScratchNames("VUZ.TMP").candidates) {
      if (candidate.noted) marked.push_back(candidate.name);
    }
    const Names wanted = *noted == '\0' ? Names{} : Names{noted};
    EXPECT_EQ(marked, wanted);
    std::vector<std::string> others;
    for (const OtherScratchFile& other : FilesOfScratchNames("VUZ.TMP").others) {
      others.push_back(other.name + (other.anotherUsers ? " another user's" : " two names"));
    }
    const Names expected = asRoot ? Names{"VUZ00002.TMP two names", "VUZ00003.TMP another user's"}
                                  : Names{"VUZ00002.TMP two names"};
    EXPECT_EQ(others, expected);
  }
}

}  // namespace
