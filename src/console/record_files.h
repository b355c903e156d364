// Record files: files of fixed-length records known by a file number from 1 to 255: a data file
// opened for reading, its length, block reads and close. Turning every record of a file into
// records of another length, the scratch file, its space and the replacement of a data file
// are the replacement room's (src/replacement/). Names resolve without regard to letter
// case (an exact match first). No operation but the Try ones returns an error: a failure ends
// the run through FatalErrorReport with its RunError number, naming the caller's line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/call_site.h"
#include "console/record_numbers.h"
#include "console/texts.h"

// Opens an existing data file for reading; 0 when it is open, else the RunError that keeps it
// from the caller, the run going on. It is never created: a missing file is
// RunErrorFileNotFound (53, as for deleting or renaming a missing file; not 2, which would be
// the same exit status as a wrong command-line argument), since data files may vanish between
// the listing and their turn. The name must be an ordinary file itself: a symbolic link,
// directory, device or pipe put in its place is refused as access is (75) and never read.
int TryOpenExistingRecordFile(int fileNumber, const Text& name, int recordLength,
                              CallSite where = CallSite::Current());

// What kept TryOpenExistingRecordFile from the file, beyond its RunError, for a caller that goes
// on past some refusals.
enum class OpenRefusal {
  None,           // opened
  Gone,           // no entry of the name (53): removed or renamed since it was listed
  Refused,        // access refused, or no ordinary file under the name now (75)
  HeldElsewhere,  // another program holds a lease on the file (70); it was asked to give it back
  Other,          // the medium failing, and the rest
};

// As TryOpenExistingRecordFile, saying in `why` what the refusal met.
int TryOpenExistingRecordFile(int fileNumber, const Text& name, int recordLength, OpenRefusal& why,
                              CallSite where = CallSite::Current());

// Opens for reading what the entry `name` of the current directory leads to, a symbolic link
// followed, whatever the name (a DOS name or not): 0 when that is an ordinary file, now open,
// else the RunError an opening would end with (75 for a directory, pipe or device, 53 for a
// link that leads nowhere). Only to tell what an entry holds that a run passes over: such a
// file is never converted.
int TryOpenPassedOverEntry(int fileNumber, const Text& name, int recordLength,
                           CallSite where = CallSite::Current());

// Opens fileNumber on the very file that otherFileNumber has open (a duplicate handle), with a
// record length of its own. Both read the same file whatever happens to its name meanwhile, so
// what one of them finds out about the file holds for the other.
void DuplicateRecordFile(int fileNumber, int otherFileNumber, int recordLength,
                         CallSite where = CallSite::Current());

// The same through otherFileNumber's own handle, without a second one: for a view read and
// closed again while otherFileNumber stays open. Closing the view leaves the handle and what
// watches it as they are; closing otherFileNumber closes the view with it.
void ViewRecordFile(int fileNumber, int otherFileNumber, int recordLength,
                    CallSite where = CallSite::Current());

// The file's current length in bytes.
std::int64_t FileLength(int fileNumber, CallSite where = CallSite::Current());

// Its length when it was opened, from the opening's own look at it (no look now): the length
// its reads hold it to (ReadRecords), and the one its replacement compares it with, so that a
// file whose length has changed since is never replaced whatever this answer was used for.
std::int64_t FileLengthAtOpening(int fileNumber, CallSite where = CallSite::Current());

// Reads recordCount whole records from firstRecord on in one transfer into a buffer of
// recordCount x record length bytes; bytes past the end of the file read as 0. A file that has
// become shorter than it was when opened ends the run with 70 (a sharing violation).
void ReadRecords(int fileNumber, RecordNumber firstRecord, char* buffer, std::int32_t recordCount,
                 CallSite where = CallSite::Current());

// Closes the file; a number that is not open is ignored.
void CloseFile(int fileNumber, CallSite where = CallSite::Current());

// Closes every open file, ignoring failures (the run is ending), and every file opened ahead.
void CloseAllFiles();

// The most data files OpenRecordFilesAhead holds open at once.
constexpr std::size_t LargestFilesAhead = 256;

// Opens the data files `names` (in the current directory) ahead of their turn, for reading, as
// TryOpenExistingRecordFile does, each with its opening watch (BeginOpeningWatch) begun at
// once after its opening, and then makes one look at the other processes for all of them
// (LookAtWatchedFiles): the watch sees every opening after this process's own, the look who
// held each file from before. A later TryOpenExistingRecordFile of one of these names takes the
// file opened ahead, its identity as it is then, when the name still holds it; else it closes
// it and opens the name anew. Opens at most LargestFilesAhead files
// and no more than leaves the run descriptors to spare, none once no watch can be had, and
// leaves a name that cannot be opened now (or is open already) to its turn. Returns how many of
// the names, from the first, it took (opened, or left to their turn): the others were not tried.
std::size_t OpenRecordFilesAhead(const std::vector<Text>& names);

// Closes every file opened ahead of its turn and not taken.
void CloseRecordFilesAhead();
