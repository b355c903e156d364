// The scratch files that earlier runs of this user left: a kill or a power cut ends a run
// before it can remove its own. This file finds the candidates and removes one safely; what a
// candidate holds, and so whether it is a leftover, is the caller's to judge.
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
  FileIdentity atOpen{};  // set by OpenScratchLeftover: the file it opened
};

// The entries spelt exactly as names of the scratch sequence that starts with first that are
// ordinary files of this user's with one link. Every other entry of those names, and every
// other spelling, is nobody's leftover.
std::vector<ScratchLeftover> ScratchLeftoversHere(const Text& first);

// Opens the candidate as fileNumber with recordLength, to be read by the caller, and takes its
// identity. False when it cannot be opened, nothing open then.
bool OpenScratchLeftover(int fileNumber, ScratchLeftover& candidate, int recordLength,
                         CallSite where = CallSite::Current());

// Closes the candidate open as fileNumber and removes it: only the very file that was read
// goes, and only if its name still leads to it, unchanged. A candidate the caller keeps is
// closed with CloseFile.
void RemoveScratchLeftover(int fileNumber, const ScratchLeftover& candidate,
                           CallSite where = CallSite::Current());
