// The data files opened ahead of their turn (OpenRecordFilesAhead in record_files.h), each
// watched from just after its opening, until its turn takes it (TakeFileOpenedAhead) or the
// run closes it.
#include <algorithm>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/record_files_table.h"
#include "platform/file_openers.h"
#include "platform/files.h"

namespace {

// A data file opened ahead of its turn (OpenRecordFilesAhead): the path it was opened by, its
// handle, watched from just after the opening, and the file it is.
struct FileAhead {
  std::string path;
  FileHandle handle = -1;
  FileIdentity identity;
};
std::vector<FileAhead> FilesAhead;

// How many files may be open ahead at once: at most half the descriptors left when the run has
// kept 64 for itself.
std::size_t FilesAheadAllowed() {
  const long limit = OpenDescriptorLimit();
  if (limit < 0) return LargestFilesAhead;
  const long spare = (limit - 64) / 2;
  return spare <= 0 ? 0 : std::min(LargestFilesAhead, static_cast<std::size_t>(spare));
}

bool FileOpenAhead(const FileIdentity& file) {
  return std::any_of(FilesAhead.begin(), FilesAhead.end(),
                     [&](const FileAhead& ahead) { return SameFile(ahead.identity, file); });
}

bool PathOpenAhead(const std::string& path) {
  return std::any_of(FilesAhead.begin(), FilesAhead.end(),
                     [&](const FileAhead& ahead) { return ahead.path == path; });
}

void CloseFileAhead(const FileAhead& file) {
  EndOpeningWatchOn(file.handle);
  CloseFileHandle(file.handle);
}

}  // namespace

bool TakeFileOpenedAhead(const std::string& path, FileHandle& handle, FileIdentity& atOpen) {
  const auto found = std::find_if(FilesAhead.begin(), FilesAhead.end(),
                                  [&](const FileAhead& ahead) { return ahead.path == path; });
  if (found == FilesAhead.end()) return false;
  const FileAhead file = *found;
  FilesAhead.erase(found);
  FileIdentity named;
  if (EntryIdentity(path, named) == FileError::None && SameFile(named, file.identity) &&
      FileHandleIdentity(file.handle, atOpen) == FileError::None) {
    handle = file.handle;
    return true;
  }
  CloseFileAhead(file);
  return false;
}

std::size_t OpenRecordFilesAhead(const std::vector<Text>& names) {
  const std::size_t allowed = FilesAheadAllowed();
  std::size_t opened = 0;
  std::size_t taken = 0;
  for (const Text& name : names) {
    if (FilesAhead.size() >= allowed) break;
    ++taken;
    const std::string path = ResolvePath(name);
    if (IsOpenPath(path) || PathOpenAhead(path)) continue;
    // Another name of a file open ahead is not opened: the opening would count on that file's
    // watch as another program's.
    FileIdentity named;
    if (EntryIdentity(path, named) != FileError::None || FileOpenAhead(named)) continue;
    // A file another process holds a lease on (a file server) is left to its turn: an opening
    // now would break that lease (its holder gives it back), and its turn would not see it.
    if (LeaseHeldElsewhere(named.device, named.inode)) continue;
    FileAhead file{path, -1, FileIdentity{}};
    if (OpenOrdinaryFileForReading(path, file.handle, &file.identity) != FileError::None) {
      continue;  // left to its turn
    }
    if (FileOpenAhead(file.identity)) {
      CloseFileHandle(file.handle);
      continue;
    }
    if (!BeginOpeningWatch(file.handle)) {  // no more watches to be had
      CloseFileHandle(file.handle);
      --taken;
      break;
    }
    FilesAhead.push_back(file);
    ++opened;
  }
  // After every watch began: whoever holds one of the files now held it from before its watch.
  if (opened > 0) LookAtWatchedFiles();
  return taken;
}

void CloseRecordFilesAhead() {
  for (const FileAhead& file : FilesAhead) CloseFileAhead(file);
  FilesAhead.clear();
}
