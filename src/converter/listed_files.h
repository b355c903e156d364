// The entries a run finds for the data-file pattern, and which of them it passes over without
// opening them. The run and the check mode both decide here, so they list the same entries in
// the same order and pass over the same ones.
#pragma once

#include <vector>

#include "console/texts.h"
#include "dirlist/matching_files.h"

// The data files: every .LGD file of the current directory.
inline const Text DataFilePattern = "*.LGD";

// Every entry matching the pattern, in directory order. Elements the listing did not fill (the
// directory shrank after the count, or reading it failed) are there with an empty name.
std::vector<MatchingFile> ListDataFiles();

// For an entry a run passes over without opening it, the end of its progress line: "  NOT A
// REGULAR FILE - SKIPPED" (a directory, link, FIFO, socket or device) or "  NOT A DOS FILE NAME
// - SKIPPED" (no 8.3 name, so no file operation could name it). The empty text for a data file,
// and for an element the listing did not fill: a run tries to open that and ends with its report.
Text PassedOverText(const MatchingFile& file);
