#include "replacement/leftovers.h"

#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/record_files_table.h"
#include "console/run_names.h"
#include "platform/file_entries.h"
#include "platform/files.h"

void RemoveScratchLeftovers(int fileNumber, const Text& first, int recordLength,
                            bool (*leftByARun)(int fileNumber), CallSite where) {
  const std::vector<std::string> spelt = SequenceNamesHere(first);
  for (const std::string& name : spelt) {
    EntryInfo entry;
    if (!RunnersOwnEntry(name, spelt, entry)) continue;
    if (TryOpenExistingRecordFile(fileNumber, name, recordLength, where) != 0) continue;
    FileIdentity classified;
    // The first name is the one a run uses unless another user's entry holds it; there a run
    // killed just after the exchange of names leaves the data file it replaced, old content.
    const bool leftover = FileHandleIdentity(OpenRecordFileEntry(fileNumber, where).handle,
                                             classified) == FileError::None &&
                          (name == first || entry.size == 0 || leftByARun(fileNumber));
    CloseFile(fileNumber, where);
    // Only the very file that was read goes, and only if the name still leads to it.
    FileIdentity named;
    if (leftover && EntryIdentity(name, named) == FileError::None &&
        SameFileUnchanged(named, classified)) {
      RemoveEntry(name);
    }
  }
}
