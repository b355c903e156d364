#include "replacement/leftovers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "replacement/replacement_test_files.h"

namespace {

class Leftovers : public InReplacementDirectory {};

// Scratch files of the user's own go: VUZ.TMP whatever it holds (a run killed just after the
// exchange of names leaves the replaced data file there), a numbered one when a conversion
// wrote it or it is empty. Everything else of those names, and every other spelling, stays.
TEST_F(Leftovers, OnlyTheUsersOwnLeftoversOfTheScratchNamesAreRemoved) {
  WriteWholeFile("VUZ.TMP", "old records of a replaced data file");
  WriteWholeFile("VUZ00001.TMP", "");
  WriteWholeFile("VUZ00002.TMP", "anything else");
  WriteWholeFile("vuz00003.tmp", "converted");
  WriteWholeFile("VUZ0004.TMP", "converted");  // four digits: no name of the sequence
  WriteWholeFile("VUZ00005.TMP", "converted");
  ASSERT_EQ(link("VUZ00005.TMP", "SECOND.NAM"), 0);
  ASSERT_EQ(mkdir("VUZ00006.TMP", 0755), 0);
  ASSERT_EQ(symlink("VUZ.TMP", "VUZ00007.TMP"), 0);
  static int asked = 0;
  asked = 0;
  RemoveScratchLeftovers(Scratch, "VUZ.TMP", 1, [](int fileNumber) {
    ++asked;
    std::string bytes(static_cast<std::size_t>(FileLength(fileNumber)), '\0');
    ReadRecords(fileNumber, 1, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return bytes == "converted";
  });
  EXPECT_EQ(asked, 1) << "asked of VUZ00002.TMP only: VUZ.TMP of the user's goes whatever it holds";
  EXPECT_EQ(DirectoryNames(), (Names{"SECOND.NAM", "VUZ00002.TMP", "VUZ00005.TMP", "VUZ00006.TMP",
                                     "VUZ00007.TMP", "VUZ0004.TMP", "vuz00003.tmp"}));
  // The file number is free again.
  OpenExistingRecordFile(Scratch, "SECOND.NAM", 1);
}

}  // namespace
