// The space of a whole new file, found or refused before its first record is written, so that
// a full disk or a file too large for record positions stops a replacement before it starts.
#pragma once

#include <cstdint>

#include "console/call_site.h"

// True when recordCount records of recordLength bytes all start below the 4 GiB position
// limit, as TryReserveRecords requires (63 otherwise).
bool RecordsWithinPositionLimit(int recordLength, std::int64_t recordCount);

// Reserves the disk space of the file's first recordCount records before they are written: 0,
// or the RunError of the refusal, before anything is written or allocated: 63 for a last record
// that would start at or past the 4 GiB position limit, 61 for a disk too small for them.
int TryReserveRecords(int fileNumber, std::int64_t recordCount,
                      CallSite where = CallSite::Current());
