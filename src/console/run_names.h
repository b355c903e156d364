// The names a run makes in the data directory (its lock file, its scratch file), and which
// entries of those names are a run's own. Each kind of name is a sequence: a first choice
// ("VUZ.TMP") and, for when an entry the run did not make holds it, numbered ones
// ("VUZ00001.TMP" to "VUZ99999.TMP"), all of them DOS 8.3 names. Another user who can write in
// the directory may make an entry of any of these names; a run never takes such an entry for
// its own and never removes it, but goes on to the next name.
#pragma once

#include <string>
#include <vector>

#include "console/texts.h"
#include "platform/file_entries.h"

constexpr int LastNumberedName = 99999;

// Name number n of the sequence that starts with first: first itself for 0, otherwise the part
// of first before its dot (at most 3 characters), five digits and first's extension.
std::string NumberedName(const Text& first, int number);

// Whether the name is spelt exactly (letter case included) as one of the sequence's names.
bool IsNameOfSequence(const std::string& name, const Text& first);

// The entries of the current directory spelt exactly as names of the sequence, in name order;
// none when the directory cannot be read. On a file system without letter case a name may
// reach an entry of another spelling ("vuz.tmp" for "VUZ.TMP"): that entry is the user's own,
// and only this listing tells it apart.
std::vector<std::string> SequenceNamesHere(const Text& first);

// With true, SequenceNamesHere takes the names from the last search of the current directory
// that read it to its end (the run's listing of its data files), instead of listing the
// directory again; with false (and with no such search), it lists it. For a run that holds its
// lock and has listed the directory since it took it: any other run's lock file made before
// that listing is in it (one made after is the other run's to see, as it sees this run's), and
// nothing but a run makes a run's scratch file; every entry taken from it is looked at again by
// its name (RunnersOwnEntry) before anything is done with it.
void TakeSequenceNamesFromListing(bool fromListing);

// Whether the entry, spelt exactly as one of the names listed (by SequenceNamesHere), is an
// ordinary file of the user this process runs as, with no other name leading to it: the only
// entries a run may take for one its own runs made.
bool RunnersOwnEntry(const std::string& name, const std::vector<std::string>& spelt,
                     EntryInfo& entry);
