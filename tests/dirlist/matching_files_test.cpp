#include "dirlist/matching_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const std::string Blanks12(12, ' ');

// Each test runs in a fresh temporary directory as the current directory.
class MatchingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/znu-dirlist-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    previous_ = std::filesystem::current_path();
    ASSERT_EQ(chdir(directory_.c_str()), 0);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::string directory_;
  std::filesystem::path previous_;
};

void MakeFile(const std::string& path) {
  std::ofstream(path) << "x";
}

// The array as the converter prepares it: the pattern, then blank elements.
std::vector<std::string> PreparedNames(const std::string& pattern, int elements) {
  std::vector<std::string> names(static_cast<std::size_t>(elements) + 1, Blanks12);
  names[0] = pattern;
  return names;
}

// The regular files of a directory in the order readdir gives them, for comparison.
std::vector<std::string> RegularFilesInReaddirOrder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    struct stat status {};
    const std::string full = path + "/" + entry->d_name;
    if (lstat(full.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      names.push_back(entry->d_name);
    }
  }
  closedir(dir);
  return names;
}

std::string Padded(const std::string& name) {
  return name + std::string(12 - name.size(), ' ');
}

TEST_F(MatchingFilesTest, NothingMatchingGivesZeroAndWritesNothing) {
  MakeFile("A.TXT");
  MakeFile("B.LG");
  MakeFile("LGD");
  EXPECT_EQ(CountMatchingFiles("*.LGD"), 0);
  std::vector<std::string> names = PreparedNames("*.LGD", 2);
  ReadMatchingNames(names);
  EXPECT_EQ(names, PreparedNames("*.LGD", 2));
  EXPECT_EQ(CountMatchingFiles("NOSUCHDIR/*.LGD"), 0);
}

TEST_F(MatchingFilesTest, SpecificationLengthBounds) {
  // "<dir>/*.LGD" with a directory name of 72 characters is 78 long; one more is too long.
  const std::string dir78(72, 'd');
  const std::string dir79(73, 'e');
  ASSERT_EQ(mkdir(dir78.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir79.c_str(), 0755), 0);
  MakeFile(dir78 + "/A.LGD");
  MakeFile(dir79 + "/A.LGD");
  const std::string spec78 = dir78 + "/*.LGD";
  const std::string spec79 = dir79 + "/*.LGD";
  ASSERT_EQ(spec78.size(), 78u);
  ASSERT_EQ(spec79.size(), 79u);
  MakeFile("A.LGD");

  EXPECT_EQ(CountMatchingFiles(spec78), 1);
  EXPECT_EQ(CountMatchingFiles(spec79), 0);
  EXPECT_EQ(CountMatchingFiles(""), 0);

  std::vector<std::string> names = PreparedNames(spec78, 1);
  ReadMatchingNames(names);
  EXPECT_EQ(names[1], Padded("A.LGD"));  // no directory part in the name
  for (const std::string& unusable : {spec79, std::string()}) {
    names = PreparedNames(unusable, 1);
    ReadMatchingNames(names);
    EXPECT_EQ(names[1], Blanks12) << "pattern of " << unusable.size() << " characters";
  }
  std::vector<std::string> empty;
  ReadMatchingNames(empty);  // no element 0 at all: nothing to read, nothing written
  EXPECT_TRUE(empty.empty());
}

TEST_F(MatchingFilesTest, OnlyRegularFilesWithShortNamesAreListed) {
  for (const char* name : {"A.LGD", "a.lgd", "Mixed.LgD", "ABCDEFGH.LGD", "R.LGD"}) MakeFile(name);
  ASSERT_EQ(chmod("R.LGD", 0444), 0);  // read-only files are listed
  // Not listed: a directory, a FIFO, symbolic links (to a file, to a directory, dangling), a
  // socket, dotfiles and names that are no 8.3 names.
  ASSERT_EQ(mkdir("X.LGD", 0755), 0);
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
  for (const char* name : {".LGD", ".A.LGD", "ABCDEFGHI.LGD", "A.B.LGD", "A B.LGD"}) {
    MakeFile(name);
  }

  std::vector<std::string> expected;
  for (const std::string& name : RegularFilesInReaddirOrder(".")) {
    if (name == "A.LGD" || name == "a.lgd" || name == "Mixed.LgD" || name == "ABCDEFGH.LGD" ||
        name == "R.LGD") {
      expected.push_back(Padded(name));
    }
  }
  ASSERT_EQ(expected.size(), 5u);

  EXPECT_EQ(CountMatchingFiles("*.LGD"), 5);
  std::vector<std::string> names = PreparedNames("*.LGD", 5);
  ReadMatchingNames(names);  // must not block on the FIFO
  close(sock);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), expected);
  EXPECT_EQ(names[0], "*.LGD");
}

TEST_F(MatchingFilesTest, ElementsOfOtherLengths) {
  MakeFile("ABCDEFGH.LGD");
  const std::vector<std::string> order = RegularFilesInReaddirOrder(".");
  ASSERT_EQ(order.size(), 1u);
  // A 15-character element keeps its last three characters.
  std::vector<std::string> names = {"*.LGD", "123456789012TAI"};
  ReadMatchingNames(names);
  EXPECT_EQ(names[1], "ABCDEFGH.LGDTAI");

  // An 11-character element stops the fill: it and every later element stay as they were.
  MakeFile("B.LGD");
  MakeFile("C.LGD");
  names = {"*.LGD", Blanks12, "eleven char", Blanks12};
  ReadMatchingNames(names);
  EXPECT_NE(names[1], Blanks12);
  EXPECT_EQ(names[2], "eleven char");
  EXPECT_EQ(names[3], Blanks12);
}

TEST_F(MatchingFilesTest, NamesComeInDirectoryOrderAndStopAtTheArrayEnd) {
  // Created out of alphabetical order; the listing follows the directory, whatever it holds.
  for (const char* name : {"M.LGD", "C.LGD", "X.LGD", "A.LGD", "Q.LGD", "F.LGD", "K.LGD"}) {
    MakeFile(name);
  }
  std::vector<std::string> expected;
  for (const std::string& name : RegularFilesInReaddirOrder(".")) expected.push_back(Padded(name));
  ASSERT_EQ(CountMatchingFiles("*.LGD"), 7);

  std::vector<std::string> names = PreparedNames("*.LGD", 7);
  ReadMatchingNames(names);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()), expected);

  // Fewer elements than entries (the directory grew after the count): only those are filled.
  names = PreparedNames("*.LGD", 3);
  ReadMatchingNames(names);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 1, names.end()),
            std::vector<std::string>(expected.begin(), expected.begin() + 3));
}

TEST_F(MatchingFilesTest, SpecificationWithDirectory) {
  ASSERT_EQ(mkdir("sub", 0755), 0);
  MakeFile("sub/In.LGD");
  MakeFile("Out.LGD");
  EXPECT_EQ(CountMatchingFiles("sub/*.LGD"), 1);
  EXPECT_EQ(CountMatchingFiles(directory_ + "/sub/*.lgd"), 1);
  std::vector<std::string> names = PreparedNames("sub/*.LGD", 1);
  ReadMatchingNames(names);
  EXPECT_EQ(names[1], Padded("In.LGD"));
}

}  // namespace
