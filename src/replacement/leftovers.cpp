#include "replacement/leftovers.h"

#include "console/record_files.h"
#include "console/record_files_table.h"
#include "console/run_names.h"
#include "platform/file_entries.h"

std::vector<ScratchLeftover> ScratchLeftoversHere(const Text& first) {
  const std::vector<std::string> spelt = SequenceNamesHere(first);
  std::vector<ScratchLeftover> candidates;
  for (const std::string& name : spelt) {
    EntryInfo entry;
    if (!RunnersOwnEntry(name, spelt, entry)) continue;
    candidates.push_back(ScratchLeftover{name, name == first, FileIdentity{}});
  }
  return candidates;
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

void RemoveScratchLeftover(int fileNumber, const ScratchLeftover& candidate, CallSite where) {
  CloseFile(fileNumber, where);
  FileIdentity named;
  if (EntryIdentity(candidate.name, named) == FileError::None &&
      SameFileUnchanged(named, candidate.atOpen)) {
    RemoveEntry(candidate.name);
  }
}
