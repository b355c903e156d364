// Whether a file left under one of the scratch file's names holds anything that no data file of
// the directory holds: the test a leftover must pass before a run or a revert removes it. Only
// the bytes decide, never the name or what the file looks like.
#pragma once

// The file open as fileNumber holds only what a data file (a regular *.LGD file) of the current
// directory holds as well: it is empty, or its bytes are the start of one data file's
// conversion (what a run writes into its scratch file), of its records turned back to the old
// layout (what a revert writes, and the old file a converted one was made from), or of the data
// file itself. A record that holds nothing but zero bytes counts as not yet written: a run
// writes its records in blocks, not always in order. The data files are only read, through file
// numbers 5 to 8; the file compared keeps its number and its position.
bool HeldByADataFile(int fileNumber);
