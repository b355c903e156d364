#include "replacement/reservation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "console/exit_statuses.h"
#include "replacement/replacement_test_files.h"
#include "support/open_record_file.h"

namespace {

class Reservation : public InReplacementDirectory {};

// A conversion whose last record would start at or past the 4 GiB position limit is refused
// before anything is written or allocated.
TEST_F(Reservation, AConversionPastThePositionLimitIsRefusedBeforeAnyWrite) {
  WriteWholeFile("D.LGD", "old");
  const std::int64_t firstTooMany = (std::int64_t{1} << 32) / 164 + 2;  // last starts >= 2^32
  ChildResult child = RunInChild([&] {
    OpenExistingRecordFile(Data, "D.LGD", 117);
    CreateScratchRecordFile(Scratch, "VUZ.TMP", 164, Data);
    // A second name keeps the scratch file's inode for a look after the refusal.
    if (link("VUZ.TMP", "KEPT") != 0) _exit(ChildBodyReturned + 1);
    ReserveRecords(Scratch, firstTooMany);
  });
  EXPECT_EQ(child.exitStatus, RunErrorBadRecordNumber) << child.output;
  EXPECT_EQ(DirectoryNames(), (Names{"D.LGD", "KEPT"})) << "the scratch file is removed";
  struct stat scratch {};
  ASSERT_EQ(stat("KEPT", &scratch), 0);
  EXPECT_EQ(scratch.st_size, 0);
  EXPECT_EQ(scratch.st_blocks, 0) << "no space allocated";

  ChildResult fits = RunInChild([&] {
    OpenExistingRecordFile(Data, "D.LGD", 117);
    CreateScratchRecordFile(Scratch, "VUZ.TMP", 164, Data);
    ReserveRecords(Scratch, 1000);
  });
  EXPECT_EQ(fits.exitStatus, ChildBodyReturned) << fits.output;
}

}  // namespace
