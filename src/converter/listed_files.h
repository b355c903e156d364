// The entries a run finds for the data-file pattern, and which of them it passes over without
// opening them. The run and the check mode both decide here, so they list the same entries in
// the same order and pass over the same ones.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "console/texts.h"
#include "dirlist/matching_files.h"

// The data files: every .LGD file of the current directory.
inline const Text DataFilePattern = "*.LGD";

// Every entry matching the pattern, in directory order, read in one pass. When a part of the
// directory cannot be read (a device error), the run or the check ends with 57 instead of
// going on with a list that is not whole; when the directory may not be read at all, with 75
// instead of saying there are no data files.
std::vector<MatchingFile> ListDataFiles();

// The run's listing, kept for what it looks at afterwards: from KeepRunListing on,
// DataFilesListed gives that listing instead of listing the directory again (as ListDataFiles
// does until then). A data file made after it is not among them, as it is not among the files
// the run converts.
void KeepRunListing(const std::vector<MatchingFile>& files);
std::vector<MatchingFile> DataFilesListed();

// The one listing of the directory of a run or a revert, made with its lock held: the data files
// (ListDataFiles, ending the program as it does), kept (KeepRunListing), and the listing the
// names of other runs' lock files and of what runs cut short left under the scratch file's names
// are taken from (TakeSequenceNamesFromListing), instead of a listing for each.
std::vector<MatchingFile> ListDataFilesOnce();

// The same one listing for a look that changes nothing and takes no lock (--check, --revert
// --check), made before the look asks whether a run could start: a listing that reads the whole
// directory is kept, and every later step takes its names from it. One that does not (a
// directory that may not be read, a device error) keeps nothing and ends nothing: each step
// then lists for itself, and the listing of the data files ends the look as ListDataFiles does,
// where it ended it before.
void ListDataFilesForTheLook();

// Opens the listed files from `from` on that `wanted` picks (never one passed over) ahead of their
// turn (OpenRecordFilesAhead), at most LargestFilesAhead, so that one look at the other
// processes serves them all. Returns the index of the first file not taken: the ones before it
// are open ahead or left to their turn.
std::size_t OpenListedFilesAhead(const std::vector<MatchingFile>& files, std::size_t from,
                                 const std::function<bool(const MatchingFile&)>& wanted);

// Whether a run passes over the entry without opening it: it is no regular file (a directory,
// link, FIFO, socket or device), or it has no 8.3 name, so no file operation could name it.
bool PassedOver(const MatchingFile& file);

// For an entry a run passes over: whether it holds, or as a symbolic link leads to, a data file
// in the old layout that is not empty. The run leaves that data in the old layout, so it is
// left alone, not done: the run and the check never count it as updated or as needing nothing.
// The entry is only read, through file number 4.
bool PassedOverLeavesOldLayout(const MatchingFile& file);

// For an entry a run passes over: whether it holds, or as a symbolic link leads to, a file with
// any byte in it, whatever its layout. An entry that holds none (a directory, a FIFO, a device,
// a link that leads nowhere, an empty file) holds no data a revert could leave in the new
// layout. The entry is only read, through file number 4.
bool PassedOverHoldsData(const MatchingFile& file);
