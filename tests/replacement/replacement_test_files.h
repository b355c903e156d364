// What the tests of the replacement share: a fixture in a fresh directory that closes every
// record file after the test, the data file and scratch file numbers, and the steps of a
// replacement as the conversion takes them (its space reserved and its scratch file written
// through the record transform, a failure ending the run).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/run_error.h"
#include "replacement/record_transform.h"
#include "replacement/reservation.h"
#include "replacement/scratch_file.h"
#include "support/open_record_file.h"
#include "support/test_files.h"

using Names = std::vector<std::string>;

constexpr int Data = 1;
constexpr int Scratch = 2;

class InReplacementDirectory : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

inline void EmptyWorkingDirectory() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::filesystem::remove_all(entry.path());
  }
}

inline mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// The reservation and the record transform as the conversion takes them: a failure ends the
// run with its RunError (the transform's first in file order).
inline void ReserveRecords(int fileNumber, std::int64_t recordCount) {
  if (int runError = TryReserveRecords(fileNumber, recordCount)) FatalErrorReport(runError);
}

inline bool TransformRecords(int sourceFileNumber, int targetFileNumber, std::int64_t recordCount,
                             const RecordTransform& transform) {
  const TransformOutcome outcome =
      TryTransformRecords(sourceFileNumber, targetFileNumber, recordCount, transform);
  if (outcome.end == TransformEnd::Failed) FatalErrorReport(outcome.runError, outcome.where);
  return outcome.end == TransformEnd::Complete;
}

// Writes bytes into the open scratch file (records of 1 byte) the way the conversion does:
// through the record transform, from a side file removed again at once.
inline void WriteScratch(const std::string& bytes) {
  constexpr int Side = 9;
  WriteWholeFile("SIDE.BIN", bytes);
  OpenExistingRecordFile(Side, "SIDE.BIN", 1);
  const RecordFunction copy = [](const char* from, char* to, std::int32_t count) {
    std::memcpy(to, from, static_cast<std::size_t>(count));
  };
  TransformRecords(Side, Scratch, static_cast<std::int64_t>(bytes.size()),
                   RecordTransform{copy, {}});
  CloseFile(Side);
  std::filesystem::remove("SIDE.BIN");
}

// Opens D.LGD and its scratch file and writes the "conversion" into it.
inline void PrepareReplacement(const std::string& converted) {
  OpenExistingRecordFile(Data, "D.LGD", 1);
  CreateScratchRecordFile(Scratch, "VUZ.TMP", 1, Data);
  WriteScratch(converted);
}
