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
#include "converter/startup_dialogue.h"
#include "dirlist/matching_files.h"

namespace {
// The data files: every .LGD file of the current directory.
const Text DataFileSpecification = "*.LGD";
constexpr int FileNameWidth = 12;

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

  std::int16_t fileCount = CountMatchingFiles(DataFileSpecification);
  if (fileCount < 1) ShowNoFilesNotice();

  // The indices run in int: a 16-bit index would wrap before passing the largest count.
  std::vector<Text> fileNames(static_cast<std::size_t>(fileCount) + 1);
  for (int index = 1; index <= fileCount; ++index) fileNames[index] = Blanks(FileNameWidth);
  fileNames[0] = DataFileSpecification;
  ReadMatchingNames(fileNames);

  MoveCursor(4, 1);
  SetColours(15, 4);
  for (int index = 1; index <= fileCount; ++index) {
    fileNames[index] = TrimRight(fileNames[index]);
    // Only a file in the old layout is converted: converting one in the new layout again would
    // cut its records into pieces.
    DataFileLayout layout = ClassifyDataFile(fileNames[index]).layout;
    if (layout == DataFileLayout::OldLayout) ConvertFile(fileNames[index]);
    PrintText(fileNames[index], false);
    PrintText(ListingOutcomeText(layout), true);
  }

  ShowClosingBlock();
  while (PollKey().empty()) {
  }
  SetColours(15, 0);
  ClearScreen();
  EndProgram();
}
