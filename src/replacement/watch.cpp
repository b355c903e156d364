#include "replacement/watch.h"

#include <cstdint>

#include "console/record_files_errors.h"
#include "console/record_files_table.h"
#include "console/run_error.h"
#include "platform/content_checksum.h"
#include "platform/dos_names.h"
#include "platform/file_entries.h"
#include "platform/file_openers.h"
#include "platform/files.h"
#include "platform/worker_threads.h"

namespace {

// A lease was refused on a file here for another reason than another program writing it.
bool LeaseRefused = false;

// The checksum of the file's content (ChunkedContentChecksum, in the chunks the transform added
// it up in), read through a new opening of it where the kernel cannot vouch for the openers: there
// a second reading through the same handle may be answered from what was read before (FUSE keeps
// the pages a view read; a FUSE FAT daemon gives back zero bytes where its handle has already
// read), and only a new opening reads the file as it is. It is the run's last reading of the
// file: the readers drop its pages from the cache as they go, side by side, so that removing
// the replaced file leaves none to free on one thread.
FileError ContentChecksum(FileHandle handle, bool openersUnseen, const ContentChunks& chunk,
                          std::uint64_t& checksum) {
  // Read by as many threads as the transform's workers, where they may work at once.
  const int readers = ParallelWritesSafe(handle) ? AvailableProcessors() : 1;
  if (!openersUnseen) {
    return ChunkedContentChecksum(handle, chunk, checksum, readers, AfterSumming::Drop);
  }
  FileHandle fresh = -1;
  FileError error = OpenFileAgain(handle, fresh);
  if (error != FileError::None) return error;
  error = ChunkedContentChecksum(fresh, chunk, checksum, readers, AfterSumming::Drop);
  CloseFileHandle(fresh);
  return error;
}

// KernelSeesEveryOpener of the open data file, asked of the file system of the run's directory
// once per run where that is the file's: a file named in the directory (kept open by the run)
// and of its device lies on its file system. No other file system has that device number while
// the directory is open, and a file of another one under a name of the directory (an overlay's
// may show the device of its layer) is the root of a mount, whose replacement the bars refuse
// (FileHandleFixedInPlace) whatever its watch. Any other file's own file system is asked.
bool OpenersSeenFor(const RecordFileEntry& data) {
  std::uint64_t device = 0;
  bool seen = false;
  if (KeptDirectoryLook(DirectoryOfPath(data.path), device, seen) && device == data.atOpen.device) {
    return seen;
  }
  return KernelSeesEveryOpener(data.handle);
}

}  // namespace

LeftAlone WatchDataFile(int dataFileNumber, CallSite where) {
  RecordFileEntry& data = OpenRecordFileEntry(dataFileNumber, where);
  if (OpenElsewhereNow(data.handle, data.atOpen, &data.leased)) {
    return LeftAlone::InUseByAnotherProgram;
  }
  // Where the kernel cannot vouch for every opener (FUSE, network and unknown file systems), a
  // program may have the file open by another path, which neither the lease nor the look at the
  // processes sees: there the content is always compared at the replacement, read through a new
  // opening for reading (which a read lease of the run's own lets pass).
  const bool openersUnseen = !OpenersSeenFor(data);
  if (data.leased && !openersUnseen) return LeftAlone::No;  // the lease sees any later opening
  // Nothing sees a later change by a process that opens the file and closes it again before the
  // replacement but its size, its time and, where the time cannot tell, its content.
  // The checksum is added up by the transform from the very blocks it turns, so the file is read
  // once for both, and only once more for the comparison.
  if (openersUnseen || !ModificationTimeShowsChanges(data.atOpen)) {
    data.contentChecked = true;
    data.contentChecksumTaken = false;
  }
  return LeftAlone::No;
}

bool DataFileWatchHeld(int dataFileNumber) {
  const RecordFileEntry* data = OpenRecordFileEntryIfAny(dataFileNumber);
  return data == nullptr || !data->leased || ReadLeaseHeld(data->handle);
}

bool OpenElsewhereNow(FileHandle handle, const FileIdentity& file, bool* leased) {
  // A file server's lease, a read lease beside which the run's own would be granted.
  if (LeaseHeldElsewhere(file.device, file.inode)) return true;
  switch (TakeReadLease(handle)) {
    case FileError::None:
      *leased = true;
      return false;
    case FileError::Locked:
      return true;  // open for writing somewhere
    default:
      LeaseRefused = true;
      break;
  }
  // No lease: an opening watch first, and then the one look at the processes. Whoever held the
  // file before the opening watch began and still holds it is in the look; whoever opened it
  // after, or wrote to it, is in the opening watch, which tells every later question
  // (OpenedElsewhere) whether it needs another look. A file opened ahead of its turn has had
  // its watch since its opening and its look since (OpenRecordFilesAhead): where that look
  // found nobody and the watch has seen nobody since, a look now would find nobody either, and
  // the watch goes on.
  if (UnheldSinceWatchBegan(handle)) return false;
  BeginOpeningWatch(handle);
  return OpenInAnotherProcess(handle);
}

bool NoLeaseLikely(bool ownedByRunner) {
  if (LeaseRefused) return true;
  if (ownedByRunner) return false;
  static const bool mayLease = MayLeaseAnotherUsersFile();
  return !mayLease;
}

bool InUseElsewhereNow(const RecordFileEntry& data) {
  if (LeaseHeldElsewhere(data.atOpen.device, data.atOpen.inode)) return true;
  // A file opened ahead of its turn (OpenRecordFilesAhead): where the one look made for it and
  // the files opened with it found nobody holding it, and its opening watch has seen nobody
  // open it or write to it since, nobody holds it now. Else it is looked for now.
  if (UnheldSinceWatchBegan(data.handle)) return false;
  if (!MayTakeLease(data.atOpen.owner)) return OpenInAnotherProcess(data.handle);
  return OpenForWritingInAnotherProcess(data.handle);
}

bool OpenedElsewhere(const RecordFileEntry& data) {
  if (data.leased) return !ReadLeaseHeld(data.handle);
  switch (OpeningsSinceWatchBegan(data.handle)) {
    case OpeningsSeen::None:
      return false;  // nobody opened it or wrote to it since the look began the watch
    case OpeningsSeen::Written:
      return true;
    case OpeningsSeen::Opened:
    case OpeningsSeen::NotWatched:
      break;
  }
  // Opened since (perhaps to read it and closed again), or no opening watch could be had: a
  // look at the processes, each time.
  return OpenInAnotherProcess(data.handle);
}

bool DataFileContentUnchanged(const RecordFileEntry& data) {
  if (!data.contentChecked) return true;
  std::uint64_t now = 0;
  if (!data.contentChecksumTaken) return false;
  return ContentChecksum(data.handle, !KernelSeesEveryOpener(data.handle), data.contentChunks,
                         now) == FileError::None &&
         now == data.contentChecksum;
}

bool OpenersSeenHere() {
  return KernelSeesEveryOpenerIn(".");
}
