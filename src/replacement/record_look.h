// The look at records for a caller that only reads them: a file's records in the record
// transform's blocks, on its workers (LookAtRecords), or one block after another on this thread
// (ReadRecordBlocks), read into the transform's page-aligned buffers.
#pragma once

#include <cstdint>
#include <functional>

#include "console/call_site.h"
#include "replacement/record_transform.h"

// Looks at records firstRecord to firstRecord + recordCount - 1 of the open file, for a caller
// that only reads them: in blocks of RecordsPerTransfer records, shared out over the workers a
// transform of as many records takes, each on its own run of whole blocks. Each block goes to
// look(worker, first, records, count), `first` the number of its first record: calls of one
// worker (0 to MostLookWorkers - 1) come from one thread, in file order, and every record of
// worker w comes before every record of worker w + 1, so a look keeps what it finds apart for
// each worker and puts the parts together at the end. Every worker stops after its block under
// way when a look says no (GivenUp) and, with stopWhenAsked, when a stop is asked for (Ctrl+C,
// a signal: Stopped). A failing read ends the run with the first failure in file order once
// every worker has stopped. Complete when every record was looked at.
constexpr int MostLookWorkers = 4;
using RecordLook =
    std::function<bool(int worker, std::int64_t first, const char* records, std::int32_t count)>;
TransformEnd LookAtRecords(int fileNumber, std::int64_t firstRecord, std::int64_t recordCount,
                           const RecordLook& look, bool stopWhenAsked,
                           CallSite where = CallSite::Current());

// Reads records 1 to recordCount of the open file in blocks of recordsPerBlock records (1 to
// RecordsPerTransfer), into the page-aligned buffer the transform reads into, and gives each
// block to eachBlock (its records and their count) until eachBlock returns false. Records past
// the end of the file read as zero bytes; a failing read ends the run as ReadRecords does.
using RecordBlockVisitor = std::function<bool(const char* records, std::int32_t count)>;
void ReadRecordBlocks(int fileNumber, std::int64_t recordCount, std::int32_t recordsPerBlock,
                      const RecordBlockVisitor& eachBlock, CallSite where = CallSite::Current());
