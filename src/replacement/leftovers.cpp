/*
 * Sorts the entries found under the scratch names into candidates and others, then opens and
 * removes single candidates for a caller that judges their content in between. The identity taken
 * from the open handle, not from the name, links the two steps: the removal compares it with
 * whatever the name leads to by then.
 */
#include "replacement/leftovers.h"

#include <algorithm>

#include "console/record_files.h"
#include "console/record_files_table.h"
#include "console/run_names.h"
#include "platform/file_entries.h"
#include "replacement/run_lock.h"

ScratchNameFiles FilesOfScratchNames(const Text& first) {
  ScratchNameFiles found;
  const std::vector<std::string> spelt = SequenceNamesHere(first);
  if (spelt.empty()) return found;
  const std::vector<std::string> noted = ScratchNamesOfCutShortRuns();
  for (const std::string& name : spelt) {
    EntryInfo entry;
    if (RunnersOwnEntry(name, spelt, entry)) {
      const bool wasNoted = std::find(noted.begin(), noted.end(), name) != noted.end();
      found.candidates.push_back(ScratchLeftover{name, name == first, wasNoted, FileIdentity{}});
    } else if (entry.kind == EntryKind::Regular && !entry.ownedByRunner) {
      // The owner is tested before the link count, so another user's file that also has a second
      // name is listed as another user's.
      found.others.push_back({name, true});
    } else if (entry.kind == EntryKind::Regular && !entry.singleLink) {
      found.others.push_back({name, false});
    }
  }
  return found;
}

bool OpenScratchLeftover(int fileNumber, ScratchLeftover& candidate, int recordLength,
                         CallSite where) {
  if (TryOpenExistingRecordFile(fileNumber, candidate.name, recordLength, where) != 0) {
    return false;
  }
  if (FileHandleIdentity(OpenRecordFileEntry(fileNumber, where).handle, candidate.atOpen) !=
      FileError::None) {
    CloseFile(fileNumber, where);
    return false;
  }
  return true;
}

bool RemoveScratchLeftover(int fileNumber, const ScratchLeftover& candidate, CallSite where) {
  CloseFile(fileNumber, where);
  FileIdentity named;
  // The order matters: the entry goes only after both checks pass, and a failed lookup, a changed
  // file or a failed removal all answer false.
  return EntryIdentity(candidate.name, named) == FileError::None &&
         SameFileUnchanged(named, candidate.atOpen) &&
         RemoveEntry(candidate.name) == FileError::None;
}
