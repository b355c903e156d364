#include "replacement/record_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/record_files_table.h"
#include "platform/files.h"
#include "replacement/record_look.h"
#include "replacement/replacement_test_files.h"
#include "replacement/scratch_file.h"
#include "replacement/watch.h"
#include "support/open_record_file.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

constexpr int Source = 1;
constexpr int Target = 2;
constexpr std::int64_t RecordsPerBlock = 8192;  // the transform's transfer block

class RecordTransformTest : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }
};

// A record function that is neither a copy nor the conversion: the target's first bytes are
// the source's bytes backwards, each plus the number of records before it in the call (so the
// calls' runs of records show), up to the shorter record; the rest is left as it starts.
template <int SourceLength, int TargetLength>
void Scramble(const char* source, char* target, std::int32_t count) {
  constexpr int Shared = SourceLength < TargetLength ? SourceLength : TargetLength;
  for (std::int32_t r = 0; r < count; ++r) {
    const char* from = source + std::int64_t{r} * SourceLength;
    char* to = target + std::int64_t{r} * TargetLength;
    for (int j = 0; j < Shared; ++j)
      to[j] = static_cast<char>(from[SourceLength - 1 - j] + (r & 1));
  }
}

// The same, written independently of the transform's blocks: the records of one call start at
// record 1 of a block of 8192.
std::string ReferenceScramble(const std::string& source, int sourceLength, int targetLength,
                              std::int64_t records, const std::string& start) {
  std::string target;
  target.reserve(records * targetLength);
  const int shared = std::min(sourceLength, targetLength);
  std::string from(sourceLength, '\0');
  for (std::int64_t r = 0; r < records; ++r) {
    for (int j = 0; j < sourceLength; ++j) {
      std::size_t at = r * sourceLength + j;
      from[j] = at < source.size() ? source[at] : '\0';  // past the source's end: zero bytes
    }
    const std::size_t to = target.size();
    target += start.empty() ? std::string(targetLength, '\0') : start;
    for (int j = 0; j < shared; ++j) {
      target[to + j] = static_cast<char>(from[sourceLength - 1 - j] + ((r % RecordsPerBlock) & 1));
    }
  }
  return target;
}

// Records of any two lengths, either way, from none to many blocks shared out over workers,
// with a source that ends short of the last records; the target records start as given (zero
// bytes when no start is given), also when the transform before used other starts of the same
// length.
TEST_F(RecordTransformTest, EveryRecordTurnsIntoItsTargetRecordAtEveryBlockAndWorkerBoundary) {
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  const struct {
    int sourceLength;
    int targetLength;
    RecordFunction function;
    std::int64_t records;
    std::int64_t sourceBytes;  // the source file's length
    std::string start;
  } cases[] = {
      {7, 3, Scramble<7, 3>, 0, 0, ""},
      {7, 3, Scramble<7, 3>, 1, 7, ""},
      {3, 7, Scramble<3, 7>, 1, 2, "ABCDEFG"},
      {3, 7, Scramble<3, 7>, RecordsPerBlock + 1, 3 * RecordsPerBlock, "abcdefg"},
      {3, 7, Scramble<3, 7>, 17 * RecordsPerBlock - 1, 3 * (17 * RecordsPerBlock - 1), "ABCDEFG"},
      {3, 7, Scramble<3, 7>, 3, 9, ""},
      {164, 117, Scramble<164, 117>, 23 * RecordsPerBlock + 3, 164 * 20 * RecordsPerBlock, ""},
      {117, 164, Scramble<117, 164>, 16 * RecordsPerBlock, 117 * 16 * RecordsPerBlock,
       std::string(164, ' ')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sourceLength << " -> " << c.targetLength << ", "
                                    << c.records << " records, seed " << seed);
    std::string source(c.sourceBytes, '\0');
    for (std::size_t i = 0; i < source.size(); i += 4) {
      const std::uint32_t word = random();
      source.replace(i, std::min<std::size_t>(4, source.size() - i),
                     reinterpret_cast<const char*>(&word),
                     std::min<std::size_t>(4, source.size() - i));
    }
    WriteWholeFile("S.DAT", source);
    OpenExistingRecordFile(Source, "S.DAT", c.sourceLength);
    CreateScratchRecordFile(Target, "T.TMP", c.targetLength, Source);
    ReserveRecords(Target, c.records);
    TransformRecords(Source, Target, c.records, RecordTransform{c.function, c.start});
    CloseFile(Source);
    CloseFile(Target);
    EXPECT_TRUE(ReadWholeFile("T.TMP") ==
                ReferenceScramble(source, c.sourceLength, c.targetLength, c.records, c.start));
    EXPECT_EQ(ReadWholeFile("S.DAT"), source) << "the source is only read";
    // An entry of the scratch name is never taken again: the next case makes its own.
    std::remove("T.TMP");
  }
}

// A start record of another length than the target's records is a caller's mistake: 5, and
// nothing written.
TEST_F(RecordTransformTest, AStartRecordOfAnotherLengthEndsWith5) {
  WriteWholeFile("S.DAT", "abcdef");
  ChildResult child = RunInChild([] {
    OpenExistingRecordFile(Source, "S.DAT", 3);
    CreateScratchRecordFile(Target, "T.TMP", 2, Source);
    TransformRecords(Source, Target, 2, RecordTransform{Scramble<3, 2>, "xyz"});
  });
  EXPECT_EQ(child.exitStatus, 5) << child.output;
  EXPECT_EQ(ReadWholeFile("T.TMP"), "");
}

// Records of 4 bytes, each a number; the check counts the records and adds up their numbers, and
// says no at a record that holds Refused.
constexpr std::uint32_t Refused = 0xFFFFFFFF;

void CopyNumbers(const char* source, char* target, std::int32_t count) {
  std::memcpy(target, source, static_cast<std::size_t>(count) * 4);
}

bool CountNumbers(const char* source, std::int32_t count, RecordCounts& counts) {
  for (std::int32_t r = 0; r < count; ++r) {
    std::uint32_t number;
    std::memcpy(&number, source + std::size_t{4} * r, 4);
    if (number == Refused) return false;
    counts[0] += 1;
    counts[1] += number;
  }
  return true;
}

// A check sees every source record exactly once, over blocks shared out to several workers,
// each counting into counts of its own that the transform adds up; a check that says no ends
// the transform before that block is written, and the outcome says so.
TEST_F(RecordTransformTest, ACheckCountsEveryRecordOnceAndCanGiveTheTransformUp) {
  const std::int64_t records = 17 * RecordsPerBlock + 5;
  std::string source(static_cast<std::size_t>(records) * 4, '\0');
  for (std::int64_t r = 0; r < records; ++r) {
    const auto number = static_cast<std::uint32_t>(r + 1);
    std::memcpy(source.data() + r * 4, &number, 4);
  }
  const RecordTransform transform{CopyNumbers, {}, CountNumbers};
  {
    WriteWholeFile("S.DAT", source);
    OpenExistingRecordFile(Source, "S.DAT", 4);
    CreateScratchRecordFile(Target, "T.TMP", 4, Source);
    ReserveRecords(Target, records);
    const TransformOutcome outcome = TryTransformRecords(Source, Target, records, transform);
    CloseFile(Source);
    CloseFile(Target);
    EXPECT_EQ(outcome.end, TransformEnd::Complete);
    EXPECT_EQ(outcome.counts[0], records);
    EXPECT_EQ(outcome.counts[1], records * (records + 1) / 2);
    EXPECT_TRUE(ReadWholeFile("T.TMP") == source);
    std::remove("T.TMP");
  }
  {
    // Refused in a block of the last worker's run, and in the middle of a block.
    const std::int64_t refused = 15 * RecordsPerBlock + 100;
    std::memcpy(source.data() + refused * 4, &Refused, 4);
    WriteWholeFile("S.DAT", source);
    OpenExistingRecordFile(Source, "S.DAT", 4);
    CreateScratchRecordFile(Target, "T.TMP", 4, Source);
    ReserveRecords(Target, records);
    const TransformOutcome outcome = TryTransformRecords(Source, Target, records, transform);
    EXPECT_FALSE(TransformRecords(Source, Target, records, transform)) << "plain: false";
    CloseFile(Source);
    CloseFile(Target);
    EXPECT_EQ(outcome.end, TransformEnd::GivenUp);
    EXPECT_LT(outcome.counts[0], records);
    // The reserved space reads as zero bytes, where the file's length does not reach.
    std::string target = ReadWholeFile("T.TMP");
    target.resize(source.size(), '\0');
    const std::size_t blockStart = 15 * RecordsPerBlock * 4;
    EXPECT_EQ(target.substr(blockStart, RecordsPerBlock * 4),
              std::string(RecordsPerBlock * 4, '\0'))
        << "the refused block is not written";
    std::remove("T.TMP");
  }
}

// A look at records only reads them, over the same workers: every record of the range asked
// once (from any first record, not only a block's), each block with its first record's number,
// each worker's blocks in order; a look that says no
// gives it up; nothing to look at is complete at once.
TEST_F(RecordTransformTest, ALookCountsEveryRecordOfItsRangeOnceOverTheWorkers) {
  const std::int64_t records = 17 * RecordsPerBlock + 5;
  std::string source(static_cast<std::size_t>(records) * 4, '\0');
  for (std::int64_t r = 0; r < records; ++r) {
    const auto number = static_cast<std::uint32_t>(r + 1);
    std::memcpy(source.data() + r * 4, &number, 4);
  }
  const std::int64_t refusedAt = 15 * RecordsPerBlock + 100;  // counted from 1
  const struct {
    const char* what;
    std::int64_t first;
    std::int64_t count;
    bool refused;
    TransformEnd end;
  } cases[] = {
      {"all of them", 1, records, false, TransformEnd::Complete},
      {"from the middle of a block", 2049, records - 2048, false, TransformEnd::Complete},
      {"one record", 77, 1, false, TransformEnd::Complete},
      {"none", 1, 0, false, TransformEnd::Complete},
      {"a refused record in the last worker's run", 1, records, true, TransformEnd::GivenUp},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = source;
    if (c.refused) std::memcpy(bytes.data() + (refusedAt - 1) * 4, &Refused, 4);
    WriteWholeFile("S.DAT", bytes);
    OpenExistingRecordFile(Source, "S.DAT", 4);
    // Each worker's counts apart, and whether its blocks follow each other and say where they
    // start.
    std::array<RecordCounts, MostLookWorkers> counts{};
    std::array<std::int64_t, MostLookWorkers> next{};
    bool inOrder = true;
    const TransformEnd end = LookAtRecords(
        Source, c.first, c.count,
        [&](int worker, std::int64_t first, const char* records, std::int32_t count) {
          std::int64_t& expected = next[static_cast<std::size_t>(worker)];
          if (expected != 0 && first != expected) inOrder = false;
          expected = first + count;
          std::uint32_t number = 0;
          std::memcpy(&number, records, 4);
          if (number != first && number != Refused) inOrder = false;
          return CountNumbers(records, count, counts[static_cast<std::size_t>(worker)]);
        },
        false);
    CloseFile(Source);
    EXPECT_EQ(end, c.end);
    std::int64_t looked = 0, sum = 0;
    for (const RecordCounts& part : counts) {
      looked += part[0];
      sum += part[1];
    }
    if (c.end != TransformEnd::Complete) {
      EXPECT_LT(looked, c.count);
      continue;
    }
    EXPECT_TRUE(inOrder);
    const std::int64_t last = c.first + c.count - 1;
    EXPECT_EQ(looked, c.count);
    EXPECT_EQ(sum, last * (last + 1) / 2 - (c.first - 1) * c.first / 2);
    EXPECT_EQ(ReadWholeFile("S.DAT"), bytes) << "only read";
  }
}

// The block reading gives the records in blocks of the size asked, in order, the last one short
// and zero bytes past the file's end, in a page-aligned buffer, until the visitor says stop.
TEST_F(RecordTransformTest, BlocksAreReadInOrderUntilTheVisitorStops) {
  std::string file;
  for (int i = 0; i < 10 * 3 - 1; ++i) file += static_cast<char>('a' + i % 26);
  WriteWholeFile("S.DAT", file);
  OpenExistingRecordFile(Source, "S.DAT", 3);
  struct Block {
    std::string records;
    bool aligned;
  };
  std::vector<Block> blocks;
  const auto collect = [&](const char* records, std::int32_t count) {
    blocks.push_back(
        {std::string(records, 3 * count), reinterpret_cast<std::uintptr_t>(records) % 4096 == 0});
    return true;
  };
  ReadRecordBlocks(Source, 11, 4, collect);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].records, file.substr(0, 12));
  EXPECT_EQ(blocks[1].records, file.substr(12, 12));
  EXPECT_EQ(blocks[2].records, file.substr(24) + std::string(4, '\0'))
      << "5 bytes of the file, then zeros";
  for (const Block& block : blocks) EXPECT_TRUE(block.aligned);

  int seen = 0;
  ReadRecordBlocks(Source, 11, 4, [&](const char*, std::int32_t) { return ++seen < 2; });
  EXPECT_EQ(seen, 2) << "no block after the visitor said stop";
  ChildResult child = RunInChild([] {
    ReadRecordBlocks(Source, 11, RecordsPerTransfer + 1,
                     [](const char*, std::int32_t) { return true; });
  });
  EXPECT_EQ(child.exitStatus, 5) << "a block larger than the transform's";
}

// Where the watch compares the content before the replacement, the transform adds up the
// checksum of the whole source from the blocks it reads: the same as reading the file again in
// chunks, for every way the source ends against its records (a piece after the last record, in
// the last block's chunk or in a chunk of its own, a last record cut short, far more bytes than
// records, no record at all), over one worker and several.
TEST_F(RecordTransformTest, TheContentChecksumAddedUpFromTheBlocksIsTheWholeFiles) {
  std::mt19937 random(TestSeed());
  constexpr std::int64_t L = 117;
  const struct {
    const char* what;
    std::int64_t records;
    std::int64_t sourceBytes;
  } cases[] = {
      {"whole records, one block", 100, 100 * L},
      {"whole records, many blocks", 17 * RecordsPerBlock + 5, (17 * RecordsPerBlock + 5) * L},
      {"a piece after the last record", 17 * RecordsPerBlock + 5,
       (17 * RecordsPerBlock + 5) * L + 58},
      {"a piece after the last record, in a chunk of its own", 16 * RecordsPerBlock,
       16 * RecordsPerBlock * L + 30},
      {"the last record cut short", 17 * RecordsPerBlock + 5, (17 * RecordsPerBlock + 5) * L - 50},
      {"far more bytes than records", 10, 3 * RecordsPerBlock * L + 7},
      {"no record, a few bytes", 0, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string source(static_cast<std::size_t>(c.sourceBytes), '\0');
    for (char& byte : source) byte = static_cast<char>(random());
    WriteWholeFile("S.DAT", source);
    OpenExistingRecordFile(Source, "S.DAT", L);
    RecordFileEntry& entry = OpenRecordFileEntry(Source, CallSite::Current());
    entry.contentChecked = true;
    CreateScratchRecordFile(Target, "T.TMP", 164, Source);
    ReserveRecords(Target, c.records);
    ASSERT_TRUE(
        TransformRecords(Source, Target, c.records, RecordTransform{Scramble<117, 164>, {}}));
    std::uint64_t reread = 0;
    ASSERT_EQ(ChunkedContentChecksum(
                  entry.handle, ContentChunks{0, 1, static_cast<std::size_t>(ContentChunkBytes(L))},
                  reread),
              FileError::None);
    EXPECT_TRUE(entry.contentChecksumTaken);
    EXPECT_EQ(entry.contentChecksum, reread);
    CloseFile(Source);
    CloseFile(Target);
    std::remove("T.TMP");
  }
}

}  // namespace

namespace {

// A source of two parts whose records differ in length, as a converted file with old records
// appended is: each part's records copied or turned into its target part's at every block and
// worker boundary, in both directions (the new records kept and the old ones turned, and the
// other way round), a piece after the last record included. Where the watch compares the
// content, the checksum the workers add up is the one that reading the file again in the
// chunks of the two parts gives.
TEST_F(RecordTransformTest, TwoPartsOfDifferentRecordsAreEachCopiedOrTurnedInPlace) {
  const unsigned seed = TestSeed();
  std::mt19937 random(seed);
  const struct {
    const char* what;
    int firstLength;  // the first part's source records; the second part's are the other length
    int targetLength;
    std::int64_t firstRecords;
    std::int64_t secondRecords;
    std::int64_t extraBytes;  // after the second part's records
  } cases[] = {
      {"new records kept, many blocks of old ones turned", 164, 164, 5, 20 * RecordsPerBlock + 3,
       0},
      {"many blocks of new records kept, old ones turned", 164, 164, 17 * RecordsPerBlock + 5,
       3 * RecordsPerBlock + 7, 0},
      {"whole blocks of new records kept, one old one turned", 164, 164, 16 * RecordsPerBlock, 1,
       0},
      {"a piece after the last old record", 164, 164, 9 * RecordsPerBlock + 1,
       9 * RecordsPerBlock - 1, 50},
      {"new records turned back, old ones kept", 164, 117, 17 * RecordsPerBlock + 5,
       5 * RecordsPerBlock + 2, 0},
      {"few new records turned back, many blocks of old ones kept", 164, 117, 3,
       18 * RecordsPerBlock + 1, 0},
      {"no old record, a piece after the new ones", 164, 164, 9 * RecordsPerBlock + 1, 0, 50},
  };
  const std::string start164 = [] {
    std::string start(164, '\0');
    for (int j = 117; j < 164; ++j) start[j] = static_cast<char>('a' + j % 26);
    return start;
  }();
  const RecordTransform widen{Scramble<117, 164>, start164};
  const RecordTransform narrow{Scramble<164, 117>, {}};
  for (const auto& c : cases) {
    for (bool checksummed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (checksummed ? ", content compared" : "") + ", seed " +
                   std::to_string(seed));
      const int secondLength = c.firstLength == 164 ? 117 : 164;
      const std::int64_t boundary = c.firstRecords * c.firstLength;
      std::string source(
          static_cast<std::size_t>(boundary + c.secondRecords * secondLength + c.extraBytes), '\0');
      for (char& byte : source) byte = static_cast<char>(random());
      WriteWholeFile("S.DAT", source);
      OpenExistingRecordFile(Source, "S.DAT", 117);
      RecordFileEntry& entry = OpenRecordFileEntry(Source, CallSite::Current());
      entry.contentChecked = checksummed;
      CreateScratchRecordFile(Target, "T.TMP", c.targetLength, Source);
      ReserveRecords(Target, c.firstRecords + c.secondRecords);
      const bool widening = c.targetLength == 164;
      const RecordTransform* first = widening ? nullptr : &narrow;
      const RecordTransform* second = widening ? &widen : nullptr;
      const int firstTarget = widening ? 164 : 117;
      const TransformPart parts[] = {{0, 0, c.firstLength, firstTarget, c.firstRecords, first},
                                     {boundary, c.firstRecords * firstTarget, secondLength,
                                      c.targetLength, c.secondRecords, second}};
      const TransformOutcome outcome = TryTransformParts(Source, Target, parts);
      EXPECT_EQ(outcome.end, TransformEnd::Complete);
      const std::string firstPart = source.substr(0, static_cast<std::size_t>(boundary));
      const std::string secondPart =
          source.substr(static_cast<std::size_t>(boundary),
                        static_cast<std::size_t>(c.secondRecords * secondLength));
      const std::string expected =
          widening ? firstPart + ReferenceScramble(secondPart, 117, 164, c.secondRecords, start164)
                   : ReferenceScramble(firstPart, 164, 117, c.firstRecords, "") + secondPart;
      CloseFile(Target);
      EXPECT_TRUE(ReadWholeFile("T.TMP") == expected);
      if (checksummed) {
        // Chunks of each part's blocks; a second part without records has none.
        const auto firstChunk = static_cast<std::size_t>(ContentChunkBytes(c.firstLength));
        const ContentChunks chunks =
            c.secondRecords > 0
                ? ContentChunks{static_cast<std::uint64_t>(boundary), firstChunk,
                                static_cast<std::size_t>(ContentChunkBytes(secondLength))}
                : ContentChunks{0, 1, firstChunk};
        std::uint64_t reread = 0;
        ASSERT_EQ(ChunkedContentChecksum(entry.handle, chunks, reread), FileError::None);
        EXPECT_TRUE(entry.contentChecksumTaken);
        EXPECT_EQ(entry.contentChecksum, reread);
        // And the chunks the comparison before the replacement reads it in.
        std::uint64_t compared = 0;
        ASSERT_EQ(ChunkedContentChecksum(entry.handle, entry.contentChunks, compared),
                  FileError::None);
        EXPECT_EQ(entry.contentChecksum, compared);
      }
      CloseFile(Source);
      std::remove("T.TMP");
    }
  }
}

}  // namespace
