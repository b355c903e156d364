// The space of a whole new file, found or refused before its first record is written, so that
// a full disk or a file too large for record positions stops a replacement before it starts.
#pragma once

#include <cstdint>

#include "console/call_site.h"

// True when recordCount records of recordLength bytes all start below the 4 GiB position
// limit, as ReserveRecords requires (63 otherwise).
bool RecordsWithinPositionLimit(int recordLength, std::int64_t recordCount);

// Reserves the disk space of the file's first recordCount records before they are written. A
// last record that would start at or past the 4 GiB position limit ends the run with 63, and a
// disk too small for them with 61, both before anything is written or allocated.
void ReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where = CallSite::Current());

// As ReserveRecords, but a refusal does not end the run: the RunError ReserveRecords would end
// it with (63, 61, ...), or 0 when the space is reserved.
int TryReserveRecords(int fileNumber, std::int64_t recordCount,
                      CallSite where = CallSite::Current());
