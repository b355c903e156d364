#include "converter/revert_file.h"

#include <cstdint>
#include <cstring>

#include "console/record_files.h"
#include "console/run_error.h"
#include "converter/convert_file.h"
#include "converter/data_file_replacement.h"
#include "converter/layout_rules.h"
#include "converter/layout_witnesses.h"
#include "converter/log_records.h"
#include "replacement/record_look.h"
#include "replacement/record_transform.h"
#include "replacement/replacement_bars.h"
#include "replacement/scratch_file.h"

namespace {

// A record of the new layout turned back: its first 117 bytes, the old record it was made
// from. Every byte of the old record is written, so the old records need no start.
void RevertRecords(const char* converted, char* old, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::memcpy(old + static_cast<std::size_t>(i) * LogRecordOldSize,
                converted + static_cast<std::size_t>(i) * LogRecordNewSize, LogRecordOldSize);
  }
}

// What the turning back counts of the records it reads: those that hold their own day number,
// and those whose added text is in use.
constexpr std::size_t MatchingCount = 0;
constexpr std::size_t AddedTextCount = 1;

// Gives up at the first block with added text in use: such a file is never turned back.
bool CountWhileTurningBack(const char* records, std::int32_t count, RecordCounts& counts) {
  DataFileVerdict block;
  CountLayoutWitnesses(records, count, block);
  counts[MatchingCount] += block.matchingRecords;
  counts[AddedTextCount] += block.recordsWithAddedText;
  return block.recordsWithAddedText == 0;
}

// The verdict ClassifyOpenDataFile gives a file of more than one block, of whole records only,
// whose first block does not show it to be old, from the counts over every record.
DataFileVerdict VerdictOfCounts(std::int64_t length, const RecordCounts& counts) {
  DataFileVerdict verdict;
  verdict.length = length;
  verdict.wholeRecords = NewRecordCountOfLength(length);
  verdict.recordsChecked = verdict.wholeRecords;
  verdict.matchingRecords = counts[MatchingCount];
  verdict.recordsWithAddedText = counts[AddedTextCount];
  verdict.layout = LayoutOfWholeFile(verdict);
  return verdict;
}

const Direction Revert{LogRecordNewSize, LogRecordOldSize, NewRecordCountOfLength,
                       RecordTransform{RevertRecords, {}}};

const Direction RevertWhileCounting{LogRecordNewSize, LogRecordOldSize, NewRecordCountOfLength,
                                    RecordTransform{RevertRecords, {}, CountWhileTurningBack},
                                    [](std::int64_t length, const RecordCounts& counts) {
                                      return RevertTurnsBack(VerdictOfCounts(length, counts));
                                    }};

// Whether the file open as fileNumber is turned back while it is counted: more than one block
// of whole records, a first block in the new layout without added text in use, and a last
// record that holds its day number (old records appended after the new ones would end it; the
// counts alone cannot tell them). For such a file ClassifyOpenDataFile reads every record, as
// the turning back does; for any other it reads no more than a block, or the file is not turned
// back at all.
bool TurnedBackWhileCounted(int fileNumber, std::int64_t length) {
  const auto recordSize = static_cast<std::int64_t>(LogRecordNewSize);
  if (length % recordSize != 0 || length / recordSize <= RecordsPerLayoutBlock) return false;
  DataFileVerdict first;
  ReadRecordBlocks(fileNumber, RecordsPerLayoutBlock, RecordsPerLayoutBlock,
                   [&first](const char* records, std::int32_t count) {
                     CountLayoutWitnesses(records, count, first);
                     return false;
                   });
  if (!AtLeastThreeQuarters(first.matchingRecords, first.recordsChecked) ||
      first.recordsWithAddedText != 0) {
    return false;
  }
  LogRecordNew last;
  ReadRecords(fileNumber, static_cast<RecordNumber>(length / recordSize), last.bytes, 1);
  DataFileVerdict lastOne;
  CountLayoutWitnesses(last.bytes, 1, lastOne);
  return lastOne.matchingRecords == 1;
}

}  // namespace

bool RevertTurnsBack(const DataFileVerdict& file) {
  if (file.layout == DataFileLayout::NewLayoutOldAppended) {
    // Only the new records are turned back: their added text must be blank.
    return file.firstRecordWithAddedText == 0 ||
           file.firstRecordWithAddedText > file.newPartRecords;
  }
  return file.layout == DataFileLayout::NewLayout && file.recordsWithAddedText == 0;
}

DataFileRevert RevertDataFile(const Text& name) {
  DataFileRevert refused;
  DataFileUnderWay file;
  refused.refusal = OpenDataFileUnderWay(name, LogRecordNewSize, file, refused.refusedFor);
  if (refused.refusal != 0) return refused;
  // The layout is read through a second handle on the file just opened, as in a run, and one
  // of its own: the data file's is closed by the replacement before the layout is read.
  DuplicateRecordFile(LayoutCheckFileNumber, file.fileNumber, LogRecordNewSize);
  const std::int64_t length = FileLength(LayoutCheckFileNumber);
  // A file the replacement would refuse or leave alone is classified first, as in a run, so
  // that a file that is not to be turned back is never refused. The look at the other
  // processes is the watch's own, made once. In a directory that takes no scratch file the
  // file (or one without a free scratch name) is classified first too, so that only a file to be
  // turned back meets that refusal.
  const bool counting = TurnedBackWhileCounted(LayoutCheckFileNumber, length) &&
                        ScratchFileRefusal() == 0 && ScratchNameFree(ScratchFileName);
  const ReplacementBar bar = counting ? WatchForReplacement(file) : ReplacementBar::None;
  if (!counting || bar != ReplacementBar::None) {
    const DataFileVerdict verdict = ClassifyOpenDataFile(LayoutCheckFileNumber, StopWhenAsked::Yes);
    CloseFile(LayoutCheckFileNumber);
    // Cut short by a stop, the verdict is Doubtful: the file is left as it was.
    if (!RevertTurnsBack(verdict)) {
      CloseDataFileUnderWay(file);
      return DataFileRevert{verdict};
    }
    if (bar == ReplacementBar::InUseByAnotherProgram) {
      CloseDataFileUnderWay(file);
      return DataFileRevert{verdict, LeftAlone::InUseByAnotherProgram};
    }
    // Of a converted file with old records appended, the new records are turned back and the
    // appended ones kept as they are: the whole file is then in the old layout.
    Direction direction = Revert;
    if (verdict.layout == DataFileLayout::NewLayoutOldAppended) {
      direction.boundary = verdict.newPartRecords * static_cast<std::int64_t>(LogRecordNewSize);
    }
    // Watched already when it was counted; the other bars are the replacement's to refuse.
    const ConversionEnd end = ReplaceDataFile(direction, file).end;
    return DataFileRevert{verdict, end.leftAlone, end.interrupted};
  }
  const ReplacementEnd replacement = ReplaceDataFile(RevertWhileCounting, file);
  if (replacement.end.interrupted) {
    // Not read to its end, for the user wants to stop: in the new layout as far as it was read.
    CloseFile(LayoutCheckFileNumber);
    DataFileVerdict read;
    read.layout = DataFileLayout::NewLayout;
    read.length = length;
    read.wholeRecords = NewRecordCountOfLength(length);
    return DataFileRevert{read, LeftAlone::No, true};
  }
  const DataFileVerdict verdict =
      replacement.counted ? VerdictOfCounts(length, replacement.counts)
                          : ClassifyOpenDataFile(LayoutCheckFileNumber, StopWhenAsked::Yes);
  CloseFile(LayoutCheckFileNumber);
  // A file that is not turned back is reported as its verdict says, whatever the attempt met.
  if (!RevertTurnsBack(verdict)) return DataFileRevert{verdict};
  if (replacement.runError != 0) FatalErrorReport(replacement.runError, replacement.where);
  return DataFileRevert{verdict, replacement.end.leftAlone};
}
