#include "converter/convert_file.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/record_files.h"
#include "converter/classify_named_file.h"
#include "converter/convert_named_file.h"
#include "converter/leftover_content.h"
#include "datetime/date_to_day_number.h"
#include "replacement/run_lock.h"
#include "support/cut_short_run.h"
#include "support/loop_mounted_disk.h"
#include "support/old_layout.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

using Names = std::vector<std::string>;

// Records per transfer block of the conversion; its workers share out whole blocks.
constexpr std::size_t RecordsPerTransfer = 8192;

class ConvertFileTest : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

TEST_F(ConvertFileTest, EveryLengthClassGivesTheExactNewLayout) {
  ASSERT_NE(DateToDayNumber("12-31-99"), InvalidDayNumber) << "the sample dates must be valid";
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  // Whole records, then trailing pieces dropped (1-58) and padded (59-116); 2049 records span
  // more than one transfer block.
  for (std::size_t whole : {0u, 1u, 7u, 2049u}) {
    for (std::size_t rest : {0u, 1u, 30u, 58u, 59u, 100u, 116u}) {
      std::string old = RandomOldLayoutBytes(whole * 117 + rest, random);
      WriteWholeFile("LOG.LGD", old);
      ConvertFile("LOG.LGD");
      std::string converted = ReadWholeFile("LOG.LGD");
      EXPECT_EQ(converted.size(), ReferenceConversion(old).size()) << whole << "x117+" << rest;
      EXPECT_TRUE(converted == ReferenceConversion(old))
          << whole << "x117+" << rest << ", seed " << seed;
      EXPECT_EQ(DirectoryNames(), Names{"LOG.LGD"});
    }
  }
}

TEST_F(ConvertFileTest, ZeroAndOtherBytesInEveryFieldPassThrough) {
  std::string old = std::string(117, '\0') + std::string(117, '\xff') + std::string(117, '\x1a');
  for (int i = 0; i < 117; ++i) old += static_cast<char>(i * 7);
  WriteWholeFile("Z.LGD", old);
  ConvertFile("Z.LGD");
  std::string converted = ReadWholeFile("Z.LGD");
  ASSERT_EQ(converted.size(), 4u * 164);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(converted.substr(r * 164, 117), old.substr(r * 117, 117)) << "record " << r + 1;
    EXPECT_EQ(converted.substr(r * 164 + 119),
              std::string(45, ' ') + converted.substr((r + 1) * 164))
        << "record " << r + 1;
  }
  EXPECT_EQ(converted.substr(117, 2), std::string("\x00\x80", 2)) << "no valid date";
  EXPECT_TRUE(converted == ReferenceConversion(old));
}

TEST_F(ConvertFileTest, NamesInOtherLetterCaseReachTheExistingFile) {
  std::mt19937 random(TestSeed());
  for (const char* listed : {"a.lgd", "Mixed.Lgd"}) {
    std::string old = RandomOldLayoutBytes(5 * 117, random);
    WriteWholeFile(listed, old);
    ConvertFile(UpperCase(listed));
    EXPECT_EQ(DirectoryNames(), Names{listed}) << "the file keeps its name, no second file";
    EXPECT_TRUE(ReadWholeFile(listed) == ReferenceConversion(old)) << listed;
    std::remove(listed);
  }
}

// A longer file of the scratch file's name that a conversion did not write: it stays as it is,
// and none of it carries over into the converted file.
TEST_F(ConvertFileTest, ALongerFileOfTheScratchNameStaysAndNothingOfItCarriesOver) {
  std::mt19937 random(TestSeed());
  std::string old = RandomOldLayoutBytes(2 * 117, random);
  WriteWholeFile("L.LGD", old);
  const std::string other(100 * 164, 'Y');
  WriteWholeFile(ScratchFileName, other);
  ConvertFile("L.LGD");
  EXPECT_EQ(DirectoryNames(), (Names{"L.LGD", "VUZ.TMP"}));
  EXPECT_TRUE(ReadWholeFile("L.LGD") == ReferenceConversion(old));
  EXPECT_TRUE(ReadWholeFile("VUZ.TMP") == other);
}

// What earlier runs of the user's left under the scratch names goes when a run cut short noted
// the name and a data file holds every byte of it; the same bytes under a name no run noted
// stay, and so does anything a data file does not hold, noted or not, and every entry that is
// not the user's own file of such a name.
TEST_F(ConvertFileTest, LeftoversGoByTheNoteAndWhatTheyHold) {
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(3 * 117, random);
  const std::string converted = ReferenceConversion(old);
  WriteWholeFile("D.LGD", old);
  const struct {
    const char* name;
    std::string bytes;
    LeftoverFate fate;
  } entries[] = {
      {"VUZ.TMP", converted.substr(0, 164 + 50), LeftoverFate::Removed},
      {"VUZ00001.TMP", "", LeftoverFate::NotARunsLeftover},
      {"VUZ00002.TMP", old + "the owner's notes", LeftoverFate::HoldsData},
      {"VUZ00003.TMP", converted, LeftoverFate::NotARunsLeftover},
      {"vuz00005.tmp", converted, LeftoverFate::Removed},  // never listed
  };
  for (const auto& entry : entries) WriteWholeFile(entry.name, entry.bytes);
  // Two runs cut short, each having noted one name (VUZ.TMP, VUZ00002.TMP): the first one's
  // lock file is then given another name of the sequence, so that the second makes its own.
  for (const char* noted : {"VUZ.TMP", "VUZ00002.TMP"}) {
    const std::string name = noted;
    ASSERT_EQ(RunCutShortAfterNoting(name).exitStatus, 0);
    if (name == "VUZ.TMP") {
      ASSERT_EQ(rename("VUZ.LCK", "VUZ00007.LCK"), 0);
    }
  }
  const std::vector<Leftover> looked = LookAtLeftoverScratchFiles();
  const std::vector<Leftover> found = RemoveLeftoverScratchFiles();
  for (const std::vector<Leftover>* said : {&looked, &found}) {
    ASSERT_EQ(said->size(), 4u);
    for (std::size_t i = 0; i < said->size(); ++i) {
      EXPECT_EQ((*said)[i].name, entries[i].name);
      EXPECT_EQ((*said)[i].fate, entries[i].fate) << entries[i].name;
    }
  }
  for (const auto& entry : entries) {
    struct stat info {};
    const bool stays = entry.fate != LeftoverFate::Removed || entry.name[0] == 'v';
    EXPECT_EQ(lstat(entry.name, &info) == 0, stays) << entry.name;
    if (stays) {
      EXPECT_TRUE(ReadWholeFile(entry.name) == entry.bytes) << entry.name;
    }
  }
}

TEST_F(ConvertFileTest, ALinkOfTheScratchNameIsNeverFollowedNorRemoved) {
  std::mt19937 random(TestSeed());
  mkdir("elsewhere", 0755);
  WriteWholeFile("elsewhere/victim", "precious");
  WriteWholeFile("vuz.tmp", "the user's own file");
  symlink("elsewhere/victim", "Vuz.Tmp");
  for (const char* target : {"elsewhere/victim", "elsewhere/absent"}) {
    symlink(target, ScratchFileName.c_str());
    std::string old = RandomOldLayoutBytes(3 * 117 + 80, random);
    WriteWholeFile("S.LGD", old);
    ConvertFile("S.LGD");
    EXPECT_EQ(ReadWholeFile("elsewhere/victim"), "precious") << target;
    EXPECT_EQ(DirectoryNames("elsewhere"), Names{"victim"}) << target << ": nothing created";
    EXPECT_EQ(DirectoryNames(), (Names{"S.LGD", "VUZ.TMP", "Vuz.Tmp", "elsewhere", "vuz.tmp"}))
        << target;
    char link[64] = {};
    EXPECT_GT(readlink("VUZ.TMP", link, sizeof link - 1), 0);
    EXPECT_STREQ(link, target);
    EXPECT_EQ(ReadWholeFile("vuz.tmp"), "the user's own file");
    EXPECT_TRUE(ReadWholeFile("S.LGD") == ReferenceConversion(old)) << target;
    unlink("VUZ.TMP");
  }
}

// A converted file keeps the owner and the permissions of the old one: a private logbook stays
// private, and one that root converts for its user still belongs to that user.
TEST_F(ConvertFileTest, TheConvertedFileKeepsOwnerAndPermissions) {
  std::mt19937 random(TestSeed());
  const bool root = geteuid() == 0;
  struct Case {
    mode_t mode;
    uid_t owner;
    gid_t group;
  };
  std::vector<Case> cases = {
      {0600, geteuid(), getegid()}, {0640, geteuid(), getegid()}, {0666, geteuid(), getegid()}};
  if (root) cases.push_back({0620, 65534, 65534});
  for (const Case& c : cases) {
    std::string old = RandomOldLayoutBytes(5 * 117, random);
    WriteWholeFile("P.LGD", old);
    ASSERT_EQ(chown("P.LGD", c.owner, c.group), 0);
    ASSERT_EQ(chmod("P.LGD", c.mode), 0);
    ConvertFile("P.LGD");
    struct stat after {};
    ASSERT_EQ(stat("P.LGD", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, c.mode) << std::oct << c.mode;
    EXPECT_EQ(after.st_uid, c.owner) << std::oct << c.mode;
    EXPECT_EQ(after.st_gid, c.group) << std::oct << c.mode;
    EXPECT_TRUE(ReadWholeFile("P.LGD") == ReferenceConversion(old));
  }
}

// The converted file is a new file under the converted name: another hard link to the old one
// keeps the old content.
TEST_F(ConvertFileTest, AHardLinkedDataFileComesBackAsASeparateFile) {
  std::mt19937 random(TestSeed());
  std::string old = RandomOldLayoutBytes(4 * 117 + 20, random);
  WriteWholeFile("H.LGD", old);
  ASSERT_EQ(link("H.LGD", "COPY.OLD"), 0);
  ConvertFile("H.LGD");
  EXPECT_TRUE(ReadWholeFile("H.LGD") == ReferenceConversion(old));
  EXPECT_TRUE(ReadWholeFile("COPY.OLD") == old);
  struct stat converted {
  }, other{};
  ASSERT_EQ(stat("H.LGD", &converted), 0);
  ASSERT_EQ(stat("COPY.OLD", &other), 0);
  EXPECT_EQ(converted.st_nlink, 1u);
  EXPECT_EQ(other.st_nlink, 1u);
}

// A read-only data file cannot be replaced: it is refused before its conversion starts, with
// 75, and no scratch file is made.
TEST_F(ConvertFileTest, AReadOnlyDataFileEndsWith75AndStaysUnchanged) {
  std::mt19937 random(TestSeed());
  std::string old = RandomOldLayoutBytes(3000 * 117 + 60, random);
  WriteWholeFile("RO.LGD", old);
  chmod("RO.LGD", 0444);
  ChildResult child = RunInChild([] { ConvertFile("RO.LGD"); });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exitStatus, 75);
  EXPECT_TRUE(child.output.starts_with("\r\nError 75 occurred in module ZNUPDAT  at address "))
      << child.output;
  EXPECT_TRUE(ReadWholeFile("RO.LGD") == old) << "data file unchanged";
  EXPECT_EQ(DirectoryNames(), Names{"RO.LGD"}) << "no scratch file";
  chmod("RO.LGD", 0644);
  ConvertFile("RO.LGD");
  EXPECT_TRUE(ReadWholeFile("RO.LGD") == ReferenceConversion(old));
}

// A small tmpfs of its own, mounted on a fresh directory; empty when mounting is not allowed.
std::string MountSmallDisk(const char* size) {
  std::string pattern = TemporaryRoot() + "/znu-disk-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return "";
  std::string options = std::string("size=") + size;
  if (mount("tmpfs", pattern.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    rmdir(pattern.c_str());
    return "";
  }
  return pattern;
}

void UnmountSmallDisk(const std::string& directory) {
  umount2(directory.c_str(), MNT_DETACH);
  rmdir(directory.c_str());
}

TEST(ConvertFileOnAFullDisk, EndsWith61AndLeavesTheDataFileUnchanged) {
  std::string disk = MountSmallDisk("256k");
  if (disk.empty()) GTEST_SKIP() << "mounting a tmpfs is not permitted here: " << strerror(errno);
  std::mt19937 random(TestSeed());
  std::string old = RandomOldLayoutBytes(1300 * 117, random);  // fits; its conversion does not
  WriteWholeFile(disk + "/FULL.LGD", old);
  ChildResult child = RunInChild([&] {
    if (chdir(disk.c_str()) == 0) ConvertFile("FULL.LGD");
  });
  std::string after = ReadWholeFile(disk + "/FULL.LGD");
  std::string scratch = ReadWholeFile(disk + "/VUZ.TMP");
  UnmountSmallDisk(disk);
  EXPECT_EQ(child.exitStatus, 61);
  EXPECT_TRUE(child.output.starts_with("\r\nError 61 occurred")) << child.output;
  EXPECT_TRUE(after == old) << "data file unchanged";
  // The shortage is found when the space is reserved, before a record is written.
  EXPECT_EQ(scratch.size(), 0u);
}

TEST_F(ConvertFileTest, AKillAtAnyMomentLeavesTheCompleteOldOrNewFile) {
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  // About 7 MB, converted by one worker; about 15 MB, converted by several at once.
  for (std::size_t records : {std::size_t{60000}, 16 * RecordsPerTransfer}) {
    SCOPED_TRACE(records);
    const std::string old = RandomOldLayoutBytes(records * 117 + 70, random);
    const std::string converted = ReferenceConversion(old);

    WriteWholeFile("BIG.LGD", old);
    auto start = std::chrono::steady_clock::now();
    ChildResult whole = RunInChild([] { ConvertFile("BIG.LGD"); });
    auto duration = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(whole.exitStatus, ChildBodyReturned);
    ASSERT_TRUE(ReadWholeFile("BIG.LGD") == converted);

    std::uniform_int_distribution<long long> delay(
        0, std::chrono::duration_cast<std::chrono::microseconds>(duration).count() * 6 / 5);
    int leftOld = 0, leftNew = 0;
    for (int trial = 0; trial < 20; ++trial) {
      WriteWholeFile("BIG.LGD", old);
      std::fflush(stdout);
      pid_t pid = fork();
      if (pid == 0) {
        ConvertFile("BIG.LGD");
        _exit(0);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      std::string after = ReadWholeFile("BIG.LGD");
      bool isOld = after == old, isNew = after == converted;
      leftOld += isOld;
      leftNew += isNew;
      EXPECT_TRUE(isOld || isNew) << "trial " << trial << ", seed " << seed << ": " << after.size()
                                  << " bytes, neither old nor new";
    }
    std::printf("%zu records, after 20 kills: %d old, %d new\n", records, leftOld, leftNew);
  }
}

// Sets every record's date text in runs of one to five records: the same text within a run,
// and runs that differ from the one before in their last byte only, or are other sample texts.
void PutDatesInRuns(std::string& old, std::mt19937& random) {
  const std::string nearTexts[] = {"12-31-99", "12-31-98", "01011999", "01011998"};
  std::size_t run = 0;
  std::string text;
  for (std::size_t start = 0; start + 16 <= old.size(); start += 117) {
    if (run == 0) {
      run = 1 + random() % 5;
      text = random() % 3 == 0 ? SampleDateTexts[random() % SampleDateTexts.size()]
                               : nearTexts[random() % 4];
      text.resize(8, ' ');
    }
    old.replace(start + 8, 8, text);
    --run;
  }
}

// Files of many transfer blocks are shared out over several workers, each converting its own
// run of blocks (on one processor, one worker converts them all). The result is the exact new
// layout at every block and worker boundary, with trailing pieces of both kinds.
TEST_F(ConvertFileTest, LargeFilesGiveTheExactNewLayoutOnAnyNumberOfProcessors) {
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  struct Size {
    std::size_t records;
    std::size_t rest;
  };
  const Size sizes[] = {
      {16 * RecordsPerTransfer, 0},
      {17 * RecordsPerTransfer - 1, 59},
      {23 * RecordsPerTransfer + 3, 30},
  };
  for (Size size : sizes) {
    for (bool oneProcessor : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << size.records << "x117+" << size.rest
                   << (oneProcessor ? ", one processor" : "") << ", seed " << seed);
      std::string old = RandomOldLayoutBytes(size.records * 117 + size.rest, random);
      PutDatesInRuns(old, random);
      WriteWholeFile("BIG.LGD", old);
      ChildResult child = RunInChild([&] {
        if (oneProcessor) {
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(sched_getcpu(), &one);
          if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(1);
        }
        ConvertFile("BIG.LGD");
      });
      EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
      EXPECT_TRUE(ReadWholeFile("BIG.LGD") == ReferenceConversion(old));
      EXPECT_EQ(DirectoryNames(), Names{"BIG.LGD"});
    }
  }
}

// A write refused midway (here by the file size limit, below the part of the file that the
// last workers write) ends the run once, with 61, after every worker has stopped; the data file
// is unchanged. It runs on an ext4 disk of its own, which reserves the space of the whole new
// file past the size limit (the limit only refuses writes); a tmpfs would refuse the reservation
// itself, before any worker starts.
TEST(ConvertFileOnADisk, AFailingWorkerEndsTheRunOnceAndLeavesTheDataFileUnchanged) {
  const LoopMountedDisk disk(64);
  if (!disk.mounted()) GTEST_SKIP() << "no disk file system of its own: " << disk.whyNot();
  std::mt19937 random(TestSeed());
  const std::string old = RandomOldLayoutBytes(16 * RecordsPerTransfer * 117, random);
  WriteWholeFile(disk.path() + "/BIG.LGD", old);
  constexpr rlim_t Limit = 12 << 20;  // the new file would be about 21 MB
  ChildResult child = RunInChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{Limit, Limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(1);
    if (chdir(disk.path().c_str()) != 0) _exit(1);
    // A second name for the scratch file, as soon as it is there, keeps it for a look after
    // the refusal.
    std::thread([] {
      while (link("VUZ.TMP", "KEPT") != 0) std::this_thread::yield();
    }).detach();
    ConvertFile("BIG.LGD");
  });
  EXPECT_EQ(child.exitStatus, 61);
  EXPECT_TRUE(child.output.starts_with("\r\nError 61 occurred")) << child.output;
  EXPECT_EQ(child.output.find("Error", child.output.find("Error") + 1), std::string::npos)
      << "one report only: " << child.output;
  EXPECT_TRUE(ReadWholeFile(disk.path() + "/BIG.LGD") == old) << "data file unchanged";
  // The space of the whole new file was reserved: the refusal came from a worker's write, not
  // from the reservation. (Whether any record was written first depends on which worker the
  // system starts first.) The scratch file's own name is gone.
  struct stat scratch {};
  ASSERT_EQ(stat((disk.path() + "/KEPT").c_str(), &scratch), 0);
  EXPECT_GE(scratch.st_blocks * 512, static_cast<off_t>(ReferenceConversion(old).size()));
  EXPECT_NE(access((disk.path() + "/VUZ.TMP").c_str(), F_OK), 0) << "the scratch file is removed";
}

}  // namespace

namespace {

// Old records as a logbook holds them, every one dated, so that whole old records after a
// converted file's records read as such.
std::string DatedOldRecords(std::size_t count, std::mt19937& random) {
  std::string bytes = RandomOldLayoutBytes(count * 117, random);
  for (std::size_t at = 0; at < bytes.size(); at += 117) bytes.replace(at + 8, 8, "07/04/96");
  return bytes;
}

// A converted file to which an old logbook program appended old records: the run converts
// those and keeps every byte of the new records as it is (their added text, and a stale day
// number included), for every count of appended records, and the result is a file in the new
// layout alone.
TEST_F(ConvertFileTest, OldRecordsAppendedAreConvertedAndTheNewRecordsKeptAsTheyAre) {
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  struct Case {
    std::size_t newRecords;
    std::size_t appended;
    std::size_t staleAtTheEnd;
  };
  std::vector<Case> cases;
  for (std::size_t appended = 1; appended <= 400; ++appended) cases.push_back({40, appended, 0});
  for (std::size_t appended : {1, 2, 3, 117, 164, 400}) {
    cases.push_back({1, appended, 0});
    cases.push_back({300, appended, 2});
    cases.push_back({3000, appended, 1});
  }
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.newRecords) + " new records (" +
                             std::to_string(c.staleAtTheEnd) + " stale at the end), " +
                             std::to_string(c.appended) + " old, seed " + std::to_string(seed);
    std::string kept = ReferenceConversion(DatedOldRecords(c.newRecords, random));
    // The new logbook program filled in the added text of the first record.
    kept.replace(119, 14, "QSL VIA \xE1\xF8RO\t\x01");
    for (std::size_t r = c.newRecords - c.staleAtTheEnd; r < c.newRecords; ++r) {
      kept[r * 164 + 117] ^= 0x01;
    }
    const std::string bytes =
        WithOldRecordsAppended(kept, DatedOldRecords(c.appended, random), "07/04/96");
    const std::string appended = bytes.substr(kept.size());
    WriteWholeFile("LOG.LGD", bytes);
    DataFileVerdict verdict;
    DataFileUnderWay file;
    OpenRefusal why{};
    ASSERT_EQ(OpenDataFile("LOG.LGD", 117, verdict, file, why), 0) << what;
    ASSERT_EQ(verdict.layout, DataFileLayout::NewLayoutOldAppended) << what;
    ASSERT_EQ(WatchForReplacement(file), ReplacementBar::None) << what;
    const ConversionEnd end = ConvertWatchedDataFile(file, verdict);
    EXPECT_FALSE(end.interrupted) << what;
    EXPECT_EQ(end.leftAlone, LeftAlone::No) << what;
    EXPECT_TRUE(ReadWholeFile("LOG.LGD") == kept + ReferenceConversion(appended)) << what;
    EXPECT_EQ(ClassifyDataFile("LOG.LGD").layout, DataFileLayout::NewLayout) << what;
    EXPECT_EQ(DirectoryNames(), Names{"LOG.LGD"}) << what;
  }
}

}  // namespace
