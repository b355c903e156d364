#include "converter/main_flow.h"

#include <cstdint>
#include <vector>

#include "console/console_screen.h"
#include "console/poll_key.h"
#include "console/run_error.h"
#include "console/safe_replacement.h"
#include "console/texts.h"
#include "converter/already_converted.h"
#include "converter/convert_file.h"
#include "converter/listed_files.h"
#include "converter/startup_dialogue.h"
#include "dirlist/matching_files.h"

namespace {

void ShowNoFilesNotice() {
  SetColours(15, 0);
  ClearScreen();
  MoveCursor(12, 10);
  PrintText("NO ZORNIB DATA FILES FOUND - TERMINATING UPDATE", true);
  MoveCursor(14, 10);
  PrintText("YOU MUST RUN THIS PROGRAM FROM THE DIRECTORY WHERE", true);
  MoveCursor(16, 10);
  PrintText("YOUR ZORNIB DATA FILES ARE LOCATED", true);
  EndProgram();
}

// Converts one listed entry when it is a data file, and gives the end of its progress line.
// Entries that only look like data files are passed over, but never without a word.
Text UpdateListedFile(const MatchingFile& file) {
  if (Text passedOver = PassedOverText(file); !passedOver.empty()) return passedOver;
  // Only a file in the old layout is converted: converting one in the new layout again would
  // cut its records into pieces.
  return ListingOutcomeText(UpdateDataFile(file.name));
}

void ShowClosingBlock() {
  SetColours(15, 1);
  PrintText("", true);
  PrintText("ALL ZORNIB DATA FILES HAVE BEEN UPDATED", true);
  PrintText("", true);
  PrintText("THANKS FOR USING ZORNIB!!   Vuz Orp     ", true);
  PrintText("", true);
  PrintText("                     PRESS ANY KEY ", true);
}
}  // namespace

void RunConverter() {
  SetColours(15, 0);
  ClearScreen();
  StartupDialogue();
  // From the confirmation on, this run is the only one in the directory.
  LockDataDirectory();

  const std::vector<MatchingFile> files = ListDataFiles();
  if (files.empty()) ShowNoFilesNotice();

  MoveCursor(4, 1);
  SetColours(15, 4);
  for (const MatchingFile& file : files) {
    const Text lineEnd = UpdateListedFile(file);
    PrintText(file.name, false);
    PrintText(lineEnd, true);
  }

  ShowClosingBlock();
  while (PollKey().empty()) {
  }
  SetColours(15, 0);
  ClearScreen();
  EndProgram();
}
