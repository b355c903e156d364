#include "converter/listed_files.h"

#include "console/record_files.h"
#include "console/run_error.h"
#include "console/run_names.h"
#include "console/stderr_words.h"
#include "converter/already_converted.h"
#include "converter/log_records.h"

std::vector<MatchingFile> ListDataFiles() {
  // Every matching entry is listed, however many, in one pass: the entries are not counted
  // first, so files created meanwhile cannot push existing ones out of the list.
  std::vector<MatchingFile> files;
  switch (ReadMatchingNames(DataFilePattern, files)) {
    case ListingEnd::Complete:
      break;
    case ListingEnd::Refused:
      // A directory that may not be read may still hold data files: "no data files" would not
      // be true.
      SetFailureCause(DirectoryNotReadable);
      FatalErrorReport(RunErrorAccessDenied);
    case ListingEnd::DeviceError:
      // A part of the directory could not be read: what was found is not all there is, and a
      // shorter list would pass over data files without a word.
      FatalErrorReport(RunErrorDeviceFault);
  }
  return files;
}

namespace {

std::vector<MatchingFile> RunListing;
bool RunListingKept = false;

}  // namespace

void KeepRunListing(const std::vector<MatchingFile>& files) {
  RunListing = files;
  RunListingKept = true;
}

std::vector<MatchingFile> DataFilesListed() {
  return RunListingKept ? RunListing : ListDataFiles();
}

namespace {

void KeepListingForNames(const std::vector<MatchingFile>& files) {
  KeepRunListing(files);
  TakeSequenceNamesFromListing(true);
}

}  // namespace

std::vector<MatchingFile> ListDataFilesOnce() {
  const std::vector<MatchingFile> files = ListDataFiles();
  KeepListingForNames(files);
  return files;
}

void ListDataFilesForTheLook() {
  std::vector<MatchingFile> files;
  if (ReadMatchingNames(DataFilePattern, files) == ListingEnd::Complete) KeepListingForNames(files);
}

bool PassedOver(const MatchingFile& file) {
  return !file.regularFile || !file.shortName;
}

std::size_t OpenListedFilesAhead(const std::vector<MatchingFile>& files, std::size_t from,
                                 const std::function<bool(const MatchingFile&)>& wanted) {
  std::vector<Text> names;
  std::vector<std::size_t> at;
  for (std::size_t i = from; i < files.size() && names.size() < LargestFilesAhead; ++i) {
    if (PassedOver(files[i]) || !wanted(files[i])) continue;
    names.push_back(files[i].name);
    at.push_back(i);
  }
  const std::size_t taken = OpenRecordFilesAhead(names);
  return taken == 0 ? from : at[taken - 1] + 1;
}

namespace {
// A number the conversion of one file does not use.
constexpr int LookedAtFileNumber = 4;
}  // namespace

bool PassedOverHoldsData(const MatchingFile& file) {
  if (TryOpenPassedOverEntry(LookedAtFileNumber, file.name, LogRecordNewSize) != 0) return false;
  const std::int64_t length = FileLength(LookedAtFileNumber);
  CloseFile(LookedAtFileNumber);
  return length > 0;
}

bool PassedOverLeavesOldLayout(const MatchingFile& file) {
  if (TryOpenPassedOverEntry(LookedAtFileNumber, file.name, LogRecordNewSize) != 0) return false;
  const DataFileVerdict verdict = ClassifyOpenDataFile(LookedAtFileNumber);
  CloseFile(LookedAtFileNumber);
  return verdict.layout == DataFileLayout::OldLayout && verdict.length > 0;
}
