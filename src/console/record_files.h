// Record files: files of fixed-length records known by a file number from 1 to 255, plus
// deleting, renaming and atomically replacing files. Names resolve without regard to letter
// case (an exact match first). No operation returns an error: a failure ends the run through
// FatalErrorReport with its RunError number, naming the caller's line.
#pragma once

#include <cstdint>

#include "console/call_site.h"
#include "console/texts.h"

constexpr int LargestFileNumber = 255;
constexpr int LargestRecordLength = 32767;

using RecordNumber = std::int32_t;  // counted from 1

// Opens the named file keeping its contents; creates it empty when it does not exist. Access
// falls back from read-write to write-only to read-only; a file without write permission bits
// is opened for reading.
void OpenRecordFile(int fileNumber, const Text& name, int recordLength,
                    CallSite where = CallSite::Current());

// As OpenRecordFile, except that a file that does not exist is not created: the run ends with
// RunErrorFileNotFound (53, as for deleting or renaming a missing file; not 2, which would be
// the same exit status as a wrong command-line argument). For data files, which may vanish
// between the listing and their turn.
void OpenExistingRecordFile(int fileNumber, const Text& name, int recordLength,
                            CallSite where = CallSite::Current());

// As OpenRecordFile, then empties the file.
void CreateRecordFile(int fileNumber, const Text& name, int recordLength,
                      CallSite where = CallSite::Current());

// Creates a new empty file for reading and writing that no link can redirect: every existing
// entry of that name in any letter case that is a link, a directory or another non-regular
// entry (or an ordinary file left behind) is removed first, and the new file is created
// exclusively. A leftover ordinary file without write permission refuses, as creating over a
// read-only file does (75).
void CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength,
                             CallSite where = CallSite::Current());

// The file's current length in bytes.
std::int64_t FileLength(int fileNumber, CallSite where = CallSite::Current());

// Reads count bytes (at most the record length) of record k; bytes past the end of the file
// read as 0.
void ReadRecord(int fileNumber, RecordNumber record, char* buffer, int count,
                CallSite where = CallSite::Current());

// Writes count bytes (at most the record length) at the start of record k.
void WriteRecord(int fileNumber, RecordNumber record, const char* buffer, int count,
                 CallSite where = CallSite::Current());

// Reads recordCount whole records from firstRecord on in one transfer into a buffer of
// recordCount x record length bytes; bytes past the end of the file read as 0.
void ReadRecords(int fileNumber, RecordNumber firstRecord, char* buffer, std::int32_t recordCount,
                 CallSite where = CallSite::Current());

// Writes recordCount whole records from firstRecord on in one transfer.
void WriteRecords(int fileNumber, RecordNumber firstRecord, const char* buffer,
                  std::int32_t recordCount, CallSite where = CallSite::Current());

// Gives file toFileNumber the owner, group and permission bits of file fromFileNumber, so a
// converted data file keeps the access its old one had (a private logbook stays private).
// When fromFileNumber has no write permission the replacement will be refused anyway, and
// toFileNumber keeps its own mode so that its name can be reused by a later run.
void CopyFileAttributes(int fromFileNumber, int toFileNumber, CallSite where = CallSite::Current());

// Reserves the disk space of the file's first recordCount records before they are written; a
// disk too small for them ends the run with 61 at once.
void ReserveRecords(int fileNumber, std::int64_t recordCount, CallSite where = CallSite::Current());

// Flushes the file's data to stable storage.
void SyncFile(int fileNumber, CallSite where = CallSite::Current());

// Closes the file; a number that is not open is ignored.
void CloseFile(int fileNumber, CallSite where = CallSite::Current());

// Deletes every ordinary file matching the name (wildcards * and ? allowed; names starting
// with a dot are hidden and never match).
void DeleteFile(const Text& name, CallSite where = CallSite::Current());

// Gives the file with the old name the new name; an existing new name is an error (58).
void RenameFile(const Text& oldName, const Text& newName, CallSite where = CallSite::Current());

// Puts the complete scratch file in the target's place in one atomic step, after the checks a
// deletion of the target makes (it must exist, not be open, not be read-only), then makes the
// directory entry durable. At every instant the target holds its old or its new content.
void ReplaceFile(const Text& scratchName, const Text& targetName,
                 CallSite where = CallSite::Current());

// Closes every open file, ignoring failures (the run is ending).
void CloseAllFiles();
