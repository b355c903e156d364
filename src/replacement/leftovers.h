// The files found under the scratch file's names: what earlier runs of this user left (a kill
// or a power cut ends a run before it can remove its own), and whatever else holds those names.
// This file finds them, with what the replacement knows of each: whose it is, whether another
// name leads to it, whether a run of this user noted its name in its lock file before it made
// a file there (run_lock.h). What a candidate holds, and so whether it may go, is the caller's
// to judge; the removal is this file's, made safely.
#pragma once

#include <string>
#include <vector>

#include "console/call_site.h"
#include "console/texts.h"
#include "platform/files.h"

// An entry that may be a scratch file a run of this user left.
struct ScratchLeftover {
  std::string name;       // spelt exactly as a name of the scratch sequence
  bool first = false;     // the first name of the sequence, the one a run uses when it is free
  bool noted = false;     // a run of this user that was cut short noted this name
  FileIdentity atOpen{};  // set by OpenScratchLeftover: the file it opened
};

// An ordinary file spelt exactly as a name of the sequence that is nobody's leftover: another
// user's, or one that another name leads to (a hard link, whoever made it). Never opened, never
// removed.
struct OtherScratchFile {
  std::string name;
  bool anotherUsers = false;  // else: this user's, with another name
};

// What one reading of the directory finds under the names of the scratch sequence that starts
// with first: as candidates, the entries spelt exactly as names of the sequence that are
// ordinary files of this user's with one link; as others, the other ordinary files spelt so.
// Every other entry of those names, and every other spelling, is nobody's leftover.
struct ScratchNameFiles {
  std::vector<ScratchLeftover> candidates;
  std::vector<OtherScratchFile> others;
};
ScratchNameFiles FilesOfScratchNames(const Text& first);

// Opens the candidate as fileNumber with recordLength, to be read by the caller, and takes its
// identity. False when it cannot be opened, nothing open then.
bool OpenScratchLeftover(int fileNumber, ScratchLeftover& candidate, int recordLength,
                         CallSite where = CallSite::Current());

// Closes the candidate open as fileNumber and removes it: only the very file that was read
// goes, and only if its name still leads to it, unchanged. True when it went. A candidate the
// caller keeps is closed with CloseFile.
bool RemoveScratchLeftover(int fileNumber, const ScratchLeftover& candidate,
                           CallSite where = CallSite::Current());
