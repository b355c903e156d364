// The table of open record files, shared by the modules that open, replace and otherwise
// handle them (record_files, safe_replacement, record_files_extra). Not for other callers:
// they go through those modules' operations.
#pragma once

#include <cstdint>
#include <string>

#include "console/call_site.h"
#include "console/record_numbers.h"
#include "console/texts.h"
#include "platform/files.h"

struct RecordFileEntry {
  bool open = false;
  FileHandle handle = -1;
  int recordLength = 0;
  std::string path;     // the resolved path, to tell which files a delete or rename touches
  FileIdentity atOpen;  // the file when it was opened: which inode, its size and change time
};

// The entry of an open file number; any other number ends the run with 52.
RecordFileEntry& OpenRecordFileEntry(int fileNumber, const CallSite& where);

// Enters an open handle under a free file number, taking the file's identity.
void RememberRecordFile(int fileNumber, FileHandle handle, int recordLength,
                        const std::string& path, const CallSite& where);

// True when some open file number has this resolved path.
bool IsOpenPath(const std::string& path);

// The checks every opening makes first: the file number (1 to 255, not in use), the name (not
// empty, a valid name without wildcards) and the record length (1 to 32767).
void CheckOpenArguments(int fileNumber, const Text& name, int recordLength, const CallSite& where);

// The path a name denotes: the existing entry regardless of letter case, else the name with
// its last component in upper case.
std::string ResolvePath(const Text& name);

// Record positions are 32-bit unsigned byte offsets.
constexpr std::uint64_t PositionLimit = std::uint64_t{1} << 32;

// The byte offset of record k (counted from 1), beyond the limit included.
constexpr std::uint64_t RecordStart(int recordLength, std::int64_t record) {
  return static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(recordLength);
}

// The byte offset of a run of records, checked against the 32-bit position limit (63).
std::uint64_t RecordsPosition(const RecordFileEntry& file, RecordNumber first, std::int32_t count,
                              const CallSite& where);

// Reads count bytes at position; bytes past the end of the file read as 0. Bytes that were
// there when the file was opened and are gone now end the run with 70: someone else cut the
// file while it was read.
void ReadRecordBytes(const RecordFileEntry& file, std::uint64_t position, char* buffer,
                     std::size_t count, const CallSite& where);

// Writes count bytes at position (61 when the medium takes fewer).
void WriteRecordBytes(const RecordFileEntry& file, std::uint64_t position, const char* buffer,
                      std::size_t count, const CallSite& where);
