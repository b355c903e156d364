// The scratch file that must not outlive the run: its path and the file it must still be for
// the removal to touch it, registered for removal by an ending signal and by every end of the
// program (a fatal error among them) until it is forgotten. After the exchange of names it is
// the replaced data file, under the scratch name. Only a kill or a power cut leaves it.
#pragma once

#include <string>

#include "platform/files.h"

// From now on the entry at path is removed at the end, while it is still the file identity
// names. Replaces any earlier pending file. Called with the ending signals held, so that a
// file made and its registration are one step.
void SetPendingScratch(const std::string& path, const FileIdentity& identity);

// The pending file has been committed (renamed into the data file's place): nothing is removed.
void ForgetPendingScratch();

// Removes the pending file now, when its name still holds it, and forgets it.
void RemovePendingScratch();
