// Whether a file left under one of the scratch file's names holds anything that no data file of
// the directory holds: the test a leftover must pass before a run or a revert removes it. Only
// the bytes decide, never the name or what the file looks like.
#pragma once

// The file open as fileNumber holds only what a data file (a regular *.LGD file) of the current
// directory holds as well, or what a run or a revert that had completed would have discarded
// of it:
//   - it is empty, or the start of a data file's conversion (what a run writes into its scratch
//     file), of its records turned back (what a revert writes), or of the data file itself; a
//     record that holds nothing but zero bytes counts as not yet written, since a run writes its
//     records in blocks, not always in order;
//   - its conversion is a data file: the file a run replaced (a last piece of up to 58 bytes,
//     which the conversion drops, included);
//   - its records turned back are a data file, and no record's added text is in use: the file a
//     revert replaced (its day numbers, which a run makes again, included).
// The data files are only read, through file numbers 5 to 8; the file compared keeps its number.
bool HeldByADataFile(int fileNumber);
