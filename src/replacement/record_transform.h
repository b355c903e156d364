// The record transform: every record of an open file turned, by a record function, into a
// record of another length in a second open file (the scratch file of a replacement). The
// blocks, the worker threads, the early writeback of what is written and the cache drops of
// what is read are all inside; the caller names only the files and the function. Its block
// reading, page-aligned, also serves a caller that only reads a file's records (record_look.h).
// The transform is in transform_parts.cpp, the look at records in record_look.cpp, and what
// they share (the blocks, the workers, their buffers) in transform_workers.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/call_site.h"

// Turns `count` consecutive records: `source` holds count records of the source file's record
// length, `target` room for count records of the target file's. The records of one call follow
// each other in the file, so a function may carry what it found in one record over to the next
// (within the call only). Calls for different runs of records may run at the same time on
// several threads: a function keeps no state outside the call.
using RecordFunction = void (*)(const char* source, char* target, std::int32_t count);

// What a look at the source records (a RecordCheck) has counted so far; its meaning is the
// check's own.
using RecordCounts = std::array<std::int64_t, 2>;

// Looks at `count` consecutive source records before they are turned, and adds what it finds
// to `counts`: the calling worker's own counts, which start at zero and are added up over the
// workers at the end, so a check, like a record function, keeps no state outside the call.
// False gives the whole transform up before these records are written.
using RecordCheck = bool (*)(const char* source, std::int32_t count, RecordCounts& counts);

struct RecordTransform {
  RecordFunction records = nullptr;
  // What every target record holds before the function writes it: one target record's bytes,
  // or empty for zero bytes. The function may leave the bytes it never changes as they are; it
  // then writes the same bytes of every record.
  std::string_view targetStart;
  // Optional: a look at every block of source records, for a caller that decides from all of
  // them whether it wants the target at all, without reading the source twice.
  RecordCheck check = nullptr;
};

// How a transform ended, for a caller that decides itself what a failure means.
enum class TransformEnd {
  Complete,         // every record turned
  Stopped,          // a stop was asked for (InterruptingSignal)
  OpenedElsewhere,  // another program opened the source file
  GivenUp,          // the check said no
  Failed,           // a read or write failed: runError, where
};

struct TransformOutcome {
  TransformEnd end = TransformEnd::Complete;
  // The check's counts, added up over the workers: of every record when Complete.
  RecordCounts counts{};
  int runError = 0;
  CallSite where;
};

// Turns records 1 to recordCount of the open file sourceFileNumber into records 1 to
// recordCount of the open file targetFileNumber, each file read or written with the record
// length it was opened with; a source shorter than recordCount records reads as zero bytes past
// its end. Large files are shared out over a few workers, each on its own run of whole blocks.
// The target's written records are sent to the disk while the work goes on (only a sync makes
// them durable), and the source's read records leave the file cache at once. A failure comes
// back as Failed with the first failure in file order, once every worker has stopped; no record
// after a failed one is written by its worker. A stop asked for by Ctrl+C or a signal
// (run_interruption.h) ends every worker after its block under way, and so does the watch on
// the source file (see WatchDataFile) when another program opens it, and so does a check that
// says no. When several endings meet, the first of Failed, OpenedElsewhere, Stopped, GivenUp is
// the one told; the target is incomplete for all but Complete.
TransformOutcome TryTransformRecords(int sourceFileNumber, int targetFileNumber,
                                     std::int64_t recordCount, const RecordTransform& transform,
                                     CallSite where = CallSite::Current());

// A run of records of a transform at given byte positions: `records` source records of
// sourceLength bytes from byte sourceStart of the source, each turned by `transform` into a
// target record of targetLength bytes from byte targetStart of the target; without a transform
// copied as they are (the two lengths the same).
struct TransformPart {
  std::int64_t sourceStart = 0;
  std::int64_t targetStart = 0;
  int sourceLength = 0;
  int targetLength = 0;
  std::int64_t records = 0;
  const RecordTransform* transform = nullptr;
};
constexpr std::size_t MostTransformParts = 2;

// As TryTransformRecords, for a source made of parts whose records differ in length (a
// converted file with old records appended: its new records, then the old ones), the parts one
// after the other from the start of both files, each part's records turned (or copied) into
// those of its target part. The blocks of every part are shared out over the workers alike.
// Where the watch compares the source's content, the checksum is added up in chunks of each
// part's blocks (ContentChunks: from the second part's start on, chunks of its blocks).
TransformOutcome TryTransformParts(int sourceFileNumber, int targetFileNumber,
                                   std::span<const TransformPart> parts,
                                   CallSite where = CallSite::Current());

// The most records of one transfer, the block size of the transform.
constexpr std::int32_t RecordsPerTransfer = 8192;
