#include "converter/already_converted.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/record_files.h"
#include "converter/appended_old_records.h"
#include "converter/layout_rules.h"
#include "converter/layout_witnesses.h"
#include "converter/log_records.h"
#include "converter/short_file_layout.h"
#include "replacement/record_look.h"

namespace {

constexpr std::int32_t RecordsPerBlock = RecordsPerLayoutBlock;

// Counts the records after the first verdict.recordsChecked on the workers the conversion uses,
// each into a part of its own that starts where its run does (so that its matching records are
// numbered in the file), and adds the parts to verdict; cutShort when a stop came first.
void CountRestOnWorkers(int fileNumber, StopWhenAsked stop, DataFileVerdict& verdict) {
  std::array<DataFileVerdict, MostLookWorkers> parts;
  std::array<bool, MostLookWorkers> begun{};
  const TransformEnd end = LookAtRecords(
      fileNumber, verdict.recordsChecked + 1, verdict.wholeRecords - verdict.recordsChecked,
      [&](int worker, std::int64_t first, const char* records, std::int32_t count) {
        DataFileVerdict& part = parts[static_cast<std::size_t>(worker)];
        if (!begun[static_cast<std::size_t>(worker)]) {
          begun[static_cast<std::size_t>(worker)] = true;
          part.recordsChecked = first - 1;
          part.firstDateText = verdict.firstDateText;
        }
        CountLayoutWitnesses(records, count, part);
        return true;
      },
      stop == StopWhenAsked::Yes);
  if (end != TransformEnd::Complete) {
    verdict.cutShort = true;
    return;
  }
  // The parts in file order: the first record with added text is the first part's that has one;
  // the last two matching records of all are the last part's two, or its one after the last
  // before it.
  for (const DataFileVerdict& part : parts) {
    verdict.matchingRecords += part.matchingRecords;
    verdict.recordsWithAddedText += part.recordsWithAddedText;
    verdict.datedRecords += part.datedRecords;
    if (verdict.firstRecordWithAddedText == 0) {
      verdict.firstRecordWithAddedText = part.firstRecordWithAddedText;
    }
    if (part.previousMatchingRecord != 0) {
      verdict.previousMatchingRecord = part.previousMatchingRecord;
      verdict.lastMatchingRecord = part.lastMatchingRecord;
    } else if (part.lastMatchingRecord != 0) {
      verdict.previousMatchingRecord = verdict.lastMatchingRecord;
      verdict.lastMatchingRecord = part.lastMatchingRecord;
    }
  }
  verdict.recordsChecked = verdict.wholeRecords;
}

// ClassifyOpenDataFile of the file taken to be `length` bytes long.
DataFileVerdict ClassifyOpenDataFileOfLength(int fileNumber, std::int64_t length,
                                             StopWhenAsked stop) {
  DataFileVerdict verdict;
  verdict.length = length;
  verdict.wholeRecords = verdict.length / static_cast<std::int64_t>(LogRecordNewSize);
  if (verdict.length < ShortFileLength) {
    // One read of the whole file; the bytes after its end read as zero bytes.
    char bytes[ShortFileRecords * LogRecordNewSize];
    ReadRecords(fileNumber, 1, bytes, ShortFileRecords);
    if (verdict.wholeRecords > 0) {
      verdict.layout = LayoutOfShortFile(bytes, verdict);
      RecogniseAppendedOldRecords(fileNumber, verdict);
    } else if (TornLoneRecord(bytes, verdict.length)) {
      verdict.layout = DataFileLayout::NewLayoutTornEnd;
    }
    return verdict;
  }
  // The first block, read as the conversion reads (page-aligned): an old file is plain from it.
  ReadRecordBlocks(fileNumber, std::min<std::int64_t>(verdict.wholeRecords, RecordsPerBlock),
                   RecordsPerBlock, [&](const char* records, std::int32_t count) {
                     CountLayoutWitnesses(records, count, verdict);
                     return true;
                   });
  // Read on unless the first block shows an old file: no more matching records than chance
  // gives, and no dates where new records hold them.
  if (verdict.recordsChecked < verdict.wholeRecords &&
      (verdict.matchingRecords > 1 || DatedAsNewRecords(verdict))) {
    CountRestOnWorkers(fileNumber, stop, verdict);
    if (verdict.cutShort) {
      verdict.layout = DataFileLayout::Doubtful;
      return verdict;
    }
  }
  verdict.layout = LayoutOfCounts(verdict);
  if (verdict.matchingRecords <= ChanceMatches(verdict.recordsChecked)) {
    verdict.doubt = Doubt::DatedAsNewRecords;  // the reason, should the file be Doubtful
  }
  RecogniseAppendedOldRecords(fileNumber, verdict);
  return verdict;
}

}  // namespace

DataFileVerdict ClassifyOpenDataFile(int fileNumber, StopWhenAsked stop) {
  return ClassifyOpenDataFileOfLength(fileNumber, FileLength(fileNumber), stop);
}

DataFileVerdict ClassifyDataFileAsOpened(int fileNumber, StopWhenAsked stop) {
  return ClassifyOpenDataFileOfLength(fileNumber, FileLengthAtOpening(fileNumber), stop);
}
