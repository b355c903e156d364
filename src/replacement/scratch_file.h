// The scratch file of a replacement: fresh, private, and carrying the data file's owner, group
// and attributes before the first record goes in, so a file that could not keep them is refused
// untouched. From its creation until its exchange with the data file (exchange.h) it is removed
// on every end but a kill or a power cut.
#pragma once

#include "console/call_site.h"
#include "console/texts.h"
#include "replacement/left_alone.h"

// Creates the scratch file for the open data file dataFileNumber under the first name of the
// sequence that starts with the name given ("VUZ.TMP", then "VUZ00001.TMP" and so on) that no
// entry holds: an entry of the name, of any kind, made by anyone, is never removed or opened.
// The new file is created exclusively, never through a link, readable by its owner only; it
// then takes the data file's owner and group, extended attributes (ACLs among them) and
// permission bits, in that order. Refusals, all before any record is written: a data file
// without write permission bits cannot be replaced (75); an owner, group or attribute that
// cannot be made the same (75); no free name (67). A data file whose owner no file of this run can
// have is left alone (OwnedByAnotherUser) and nothing is created. From here on the scratch file is
// removed on every end but a kill.
LeftAlone CreateScratchRecordFile(int fileNumber, const Text& name, int recordLength,
                                  int dataFileNumber, CallSite where = CallSite::Current());

// Whether some name of the scratch file's sequence that starts with first is free now. When
// entries the run did not make hold every one of them, the creation ends the run with 67 (with
// NoFreeScratchName on standard error) before anything is written. Only looks.
bool ScratchNameFree(const Text& first);

// Gives up a conversion under way: closes the scratch file and removes its entry when the name
// still is the file this run created (never another file put there). The data file is not
// touched.
void AbandonScratchFile(int scratchFileNumber, CallSite where = CallSite::Current());
