#include "dirlist/matching_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/test_files.h"

namespace {

// Each test runs in a fresh temporary directory as the current directory.
using MatchingFilesTest = InTempDirectory;

void MakeFile(const std::string& path) {
  std::ofstream(path) << "x";
}

// The name of entry `number` of a letter's many: E00042.LGD.
std::string ManyName(char letter, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%c%05d.LGD", letter, number);
  return name;
}

// Makes the letter's many entries, empty files, numbered from 0 to count - 1.
void MakeMany(char letter, int count) {
  for (int i = 0; i < count; ++i) {
    const std::string name = ManyName(letter, i);
    const int fd = open(name.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
}

// The listing of a pattern, which must read to its end.
std::vector<MatchingFile> Listed(const std::string& pattern) {
  std::vector<MatchingFile> files;
  EXPECT_EQ(ReadMatchingNames(pattern, files), ListingEnd::Complete) << pattern;
  return files;
}

std::vector<std::string> NamesOf(const std::vector<MatchingFile>& files) {
  std::vector<std::string> names;
  for (const MatchingFile& file : files) names.push_back(file.name);
  return names;
}

TEST_F(MatchingFilesTest, NothingMatchingListsNothing) {
  MakeFile("A.TXT");
  MakeFile("B.LG");
  MakeFile("LGD");
  MakeFile("C.LGD.OLD");
  EXPECT_TRUE(Listed("*.LGD").empty());
  EXPECT_TRUE(Listed("NOSUCHDIR/*.LGD").empty());
  EXPECT_TRUE(Listed("A.TXT/*.LGD").empty());
}

TEST_F(MatchingFilesTest, PatternLengthBounds) {
  // "<dir>/*.LGD" with a directory name of 72 characters is 78 long; one more is too long.
  const std::string dir78(72, 'd');
  const std::string dir79(73, 'e');
  ASSERT_EQ(mkdir(dir78.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir79.c_str(), 0755), 0);
  MakeFile(dir78 + "/A.LGD");
  MakeFile(dir79 + "/A.LGD");
  const std::string pattern78 = dir78 + "/*.LGD";
  const std::string pattern79 = dir79 + "/*.LGD";
  ASSERT_EQ(pattern78.size(), 78u);
  ASSERT_EQ(pattern79.size(), 79u);
  MakeFile("A.LGD");

  EXPECT_EQ(NamesOf(Listed(pattern78)), std::vector<std::string>{"A.LGD"});  // no directory
  for (const std::string& unusable : {pattern79, std::string()}) {
    EXPECT_TRUE(Listed(unusable).empty()) << "pattern of " << unusable.size() << " characters";
  }
}

// Every entry whose name matches is found, in its place in the directory order, with what the
// caller needs to pass over those that are no data files.
TEST_F(MatchingFilesTest, EveryMatchingEntryIsFoundWithItsKindAndNameFacts) {
  struct Expected {
    bool shortName;
    bool regularFile;
  };
  const std::map<std::string, Expected> matching = {
      {"A.LGD", {true, true}},
      {"a.lgd", {true, true}},
      {"Mixed.LgD", {true, true}},
      {"ABCDEFGH.LGD", {true, true}},
      {"R.LGD", {true, true}},
      {"LONGNAME12.LGD", {false, true}},
      {"a b.lgd", {false, true}},
      {"x.y.LGD", {false, true}},
      {".LGD", {false, true}},
      {"A+B.LGD", {false, true}},
      {"X.LGD", {true, false}},
      {"Y.LGD", {true, false}},
      {"Z.LGD", {true, false}},
      {"W.LGD", {true, false}},
      {"V.LGD", {true, false}},
      {"S.LGD", {true, false}},
      {"LONGDIRNAME.lgd", {false, false}},
  };
  for (const auto& [name, facts] : matching) {
    if (facts.regularFile) MakeFile(name);
  }
  ASSERT_EQ(chmod("R.LGD", 0444), 0);  // read-only files are data files too
  ASSERT_EQ(mkdir("X.LGD", 0755), 0);
  ASSERT_EQ(mkdir("LONGDIRNAME.lgd", 0755), 0);
  ASSERT_EQ(mkfifo("Y.LGD", 0644), 0);
  MakeFile("TARGET.TXT");
  ASSERT_EQ(symlink("TARGET.TXT", "Z.LGD"), 0);
  ASSERT_EQ(symlink("X.LGD", "W.LGD"), 0);
  ASSERT_EQ(symlink("GONE.TXT", "V.LGD"), 0);
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, "S.LGD");
  ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  MakeFile("B.LGD.OLD");  // not matching
  MakeFile("C.LG");

  std::vector<std::string> expected;
  for (const std::string& name : ListingOrder(".")) {
    if (matching.count(name) != 0) expected.push_back(name);
  }
  ASSERT_EQ(expected.size(), matching.size());

  const std::vector<MatchingFile> files = Listed("*.LGD");  // no wait on the FIFO
  close(sock);
  EXPECT_EQ(NamesOf(files), expected);
  for (const MatchingFile& file : files) {
    const Expected& facts = matching.at(file.name);
    EXPECT_EQ(file.shortName, facts.shortName) << file.name;
    EXPECT_EQ(file.regularFile, facts.regularFile) << file.name;
  }
}

TEST_F(MatchingFilesTest, NamesComeInDirectoryOrderAfterWhatTheListHeld) {
  // Created out of alphabetical order; the listing follows the directory, whatever it holds.
  for (const char* name : {"M.LGD", "C.LGD", "X.LGD", "A.LGD", "Q.LGD", "F.LGD", "K.LGD"}) {
    MakeFile(name);
  }
  const std::vector<std::string> expected = ListingOrder(".");
  EXPECT_EQ(NamesOf(Listed("*.LGD")), expected);

  // The entries are appended: what the list held stays in front of them.
  std::vector<MatchingFile> files(2, MatchingFile{"KEPT", true, false});
  ASSERT_EQ(ReadMatchingNames("*.LGD", files), ListingEnd::Complete);
  std::vector<std::string> afterKept = {"KEPT", "KEPT"};
  afterKept.insert(afterKept.end(), expected.begin(), expected.end());
  EXPECT_EQ(NamesOf(files), afterKept);
  EXPECT_FALSE(files[1].regularFile);
  EXPECT_TRUE(files[2].regularFile);
}

// Entries created while the directory is read do not push the ones that were there out of
// the listing: each existing entry is found exactly once, whatever comes in meanwhile.
TEST_F(MatchingFilesTest, EntriesCreatedDuringTheListingPushNoneOut) {
  constexpr int Existing = 20000;
  ASSERT_NO_FATAL_FAILURE(MakeMany('E', Existing));
  std::atomic<bool> stop = false;
  std::atomic<int> created = 0;
  std::thread creator([&] {
    for (int i = 0; !stop && i < 200000; ++i) {
      const int fd = open(ManyName('N', i).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
      if (fd >= 0) close(fd);
      ++created;
    }
  });
  while (created < 100) std::this_thread::yield();
  std::vector<MatchingFile> files;
  const ListingEnd end = ReadMatchingNames("*.LGD", files);
  stop = true;
  creator.join();
  ASSERT_EQ(end, ListingEnd::Complete);
  std::map<std::string, int> seen;
  for (const MatchingFile& file : files) ++seen[file.name];
  int missing = 0;
  for (int i = 0; i < Existing; ++i) {
    if (seen[ManyName('E', i)] != 1) ++missing;
  }
  EXPECT_EQ(missing, 0) << "of " << Existing << ", with " << created << " created meanwhile";
  for (const auto& [name, times] : seen) EXPECT_LE(times, 1) << name;
}

TEST_F(MatchingFilesTest, PatternWithDirectory) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  MakeFile("sub/In.LGD");
  MakeFile("Out.LGD");
  for (const std::string& pattern :
       {std::string("sub/*.LGD"), std::string("sub\\*.LGD"), directory_ + "/sub/*.lgd"}) {
    EXPECT_EQ(NamesOf(Listed(pattern)), std::vector<std::string>{"In.LGD"}) << pattern;
  }
}

// The listing is not bound to 16 bits, signed or unsigned: 70,000 entries are all listed.
TEST_F(MatchingFilesTest, MoreEntriesThanSixteenBitsCanCount) {
  constexpr int Entries = 70000;
  ASSERT_NO_FATAL_FAILURE(MakeMany('F', Entries));
  const std::vector<MatchingFile> files = Listed("*.LGD");
  std::set<std::string> distinct;
  for (const MatchingFile& file : files) {
    if (file.shortName && file.regularFile) distinct.insert(file.name);
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(Entries));
  EXPECT_EQ(distinct.count("F69999.LGD"), 1u);
}

}  // namespace
