// The table of open record files (record_files_table.cpp), shared by the modules that open,
// replace and otherwise handle them (record_files, record_files_ahead and record_transfers
// here; the watch, the scratch file, the exchange and the record transform of the replacement
// room). Not for other callers: they go through those modules' operations.
#pragma once

#include <cstdint>
#include <string>

#include "console/call_site.h"
#include "console/record_numbers.h"
#include "console/texts.h"
#include "platform/content_checksum.h"
#include "platform/files.h"

struct RecordFileEntry {
  bool open = false;
  FileHandle handle = -1;
  int recordLength = 0;
  std::string path;     // the resolved path, to tell a file already open under another number
  FileIdentity atOpen;  // the file when it was opened: which inode, its size and change time
  bool leased = false;  // a read lease watches for any opening for writing, and truncation
  // Where no lease watches and the modification time cannot show a change, or the kernel cannot
  // vouch for every opener, the content is compared before the replacement with what the
  // transform read (contentChecked): the checksum the transform added up from its blocks, once
  // it read them all.
  bool contentChecked = false;
  // The bars to its replacement (fixed in place, read-only, an owner that cannot be kept) were
  // looked at through this opening and none was found: the scratch file's creation, which comes
  // next, need not ask the same again. A change of them after the look moves its change time,
  // which the replacement asks about before the rename.
  bool replacementBarsClear = false;
  bool contentChecksumTaken = false;
  std::uint64_t contentChecksum = 0;
  // A second view of another number's open file (ViewRecordFile): its handle is that number's,
  // closed with it, never by the view.
  bool view = false;
  ContentChunks contentChunks{};  // the chunks the checksum was added up in
};

// The entry of an open file number; any other number ends the run with 52.
RecordFileEntry& OpenRecordFileEntry(int fileNumber, const CallSite& where);

// The entry of an open file number, or nullptr; never ends the run (for worker threads).
const RecordFileEntry* OpenRecordFileEntryIfAny(int fileNumber);

// Enters an open handle under a free file number, taking the file's identity.
void RememberRecordFile(int fileNumber, FileHandle handle, int recordLength,
                        const std::string& path, const CallSite& where);

// As RememberRecordFile, for a file whose identity its opening took.
void RememberOpenedRecordFile(int fileNumber, FileHandle handle, int recordLength,
                              const std::string& path, const FileIdentity& atOpen);

// Forgets the entry of an open file number, and with it, unless it is a view, the views of its
// handle; closes nothing (CloseFile closes the handle).
void ForgetRecordFile(int fileNumber);

// Forgets every entry, closing the handles of those that are not views (CloseAllFiles).
void ForgetAllRecordFiles();

// True when some open file number has this resolved path.
bool IsOpenPath(const std::string& path);

// The path a name denotes: the existing entry regardless of letter case, else the name with
// its last component in upper case.
std::string ResolvePath(const Text& name);

// The file opened ahead (OpenRecordFilesAhead) by `path`, taken out of the files ahead: true,
// with its handle and its identity now, when the name still holds that very file: the handle is
// then what an opening of the name now would give, and its watch tells whether anyone opened it
// since (the look asks UnheldSinceWatchBegan). Else it is closed, and false.
bool TakeFileOpenedAhead(const std::string& path, FileHandle& handle, FileIdentity& atOpen);

// The checks every opening makes first: the file number (1 to 255, not in use), the name (not
// empty, a valid name without wildcards) and the record length (1 to 32767).
void CheckOpenArguments(int fileNumber, const Text& name, int recordLength, const CallSite& where);

// Record positions are 32-bit unsigned byte offsets.
constexpr std::uint64_t PositionLimit = std::uint64_t{1} << 32;

// The byte offset of record k (counted from 1), beyond the limit included.
constexpr std::uint64_t RecordStart(int recordLength, std::int64_t record) {
  return static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(recordLength);
}

// For the record transform's workers, on disjoint runs of records on several threads at once:
// ReadRecords, and the same at a byte position rather than a record number with its writing
// counterpart (for runs of records of another length than the file's: a converted file with old
// records appended holds both lengths; `bytes` bytes from byte `position`, which must lie below
// the position limit, 63 otherwise). They do not end the run on a failure but give back its
// RunError number (0 when the transfer succeeded), so that the run can end on the main thread
// once every worker has stopped. They only read the table of open files, which must not change
// meanwhile.
int ReadRecordsOrError(int fileNumber, RecordNumber firstRecord, char* buffer,
                       std::int32_t recordCount);
int ReadBytesOrError(int fileNumber, std::uint64_t position, char* buffer, std::size_t bytes);
int WriteBytesOrError(int fileNumber, std::uint64_t position, const char* buffer,
                      std::size_t bytes);

// Starts writing `bytes` bytes from byte `position` to the disk without waiting for them. A
// hint only: the content is unchanged, only a sync makes it durable, and nothing here ends the
// run (a file number not open or a position past the limit are ignored). Safe on worker
// threads as the transfers above.
void StartBytesWriteback(int fileNumber, std::uint64_t position, std::uint64_t bytes);

// Those bytes have been read for the last time: their cached pages may go. A hint only, as
// StartBytesWriteback.
void ForgetBytesRead(int fileNumber, std::uint64_t position, std::uint64_t bytes);
