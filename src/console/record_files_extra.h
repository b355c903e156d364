// The rest of the record-file interface of the console services: opening or creating any
// file by name, single-record reads and writes, deleting by pattern and renaming. The
// conversion itself does not use them (it opens data files with OpenExistingRecordFile, moves
// whole blocks and replaces files through safe_replacement.h); they are kept whole and tested,
// for tools and for anything built on these services later. Same rules as record_files.h: a
// failure ends the run with its RunError number.
#pragma once

#include "console/call_site.h"
#include "console/record_files.h"
#include "console/texts.h"

// Opens the named file keeping its contents; creates it empty when it does not exist. Access
// falls back from read-write to write-only to read-only; a file without write permission bits
// is opened for reading.
void OpenRecordFile(int fileNumber, const Text& name, int recordLength,
                    CallSite where = CallSite::Current());

// As OpenRecordFile, then empties the file.
void CreateRecordFile(int fileNumber, const Text& name, int recordLength,
                      CallSite where = CallSite::Current());

// Reads count bytes (at most the record length) of record k; bytes past the end of the file
// read as 0.
void ReadRecord(int fileNumber, RecordNumber record, char* buffer, int count,
                CallSite where = CallSite::Current());

// Writes count bytes (at most the record length) at the start of record k.
void WriteRecord(int fileNumber, RecordNumber record, const char* buffer, int count,
                 CallSite where = CallSite::Current());

// Deletes every ordinary file matching the name (wildcards * and ? allowed; names starting
// with a dot are hidden and never match).
void DeleteFile(const Text& name, CallSite where = CallSite::Current());

// Gives the file with the old name the new name; an existing new name is an error (58).
void RenameFile(const Text& oldName, const Text& newName, CallSite where = CallSite::Current());
