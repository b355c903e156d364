#include "converter/command_line.h"

#include <iostream>
#include <string_view>

#include "console/exit_statuses.h"

#ifndef ZNUPDAT_VERSION
#define ZNUPDAT_VERSION "unknown"
#endif

namespace {
constexpr std::string_view HelpText =
    "Usage: znupdat [--check | --help | --version]\n"
    "\n"
    "Upgrades the logbook's data files in place: every *.LGD file in the current directory is\n"
    "rewritten from the old 117-byte record layout to the new 164-byte layout. Each record keeps\n"
    "all its old bytes, gains the day number of its date (1 January 1980 is day 1) and a blank\n"
    "45-character text field. File names do not change.\n"
    "\n"
    "Run it from the directory that holds the data files. It shows an introduction, then asks\n"
    "for confirmation (ESC aborts before anything is touched, any other key starts the update),\n"
    "lists each file as it is updated and waits for a key at the end.\n"
    "\n"
    "Safety: each file is converted into the scratch file VUZ.TMP, flushed to disk, then put in\n"
    "place of the data file in one atomic rename, so a crash or power cut leaves every data file\n"
    "either complete in its old layout or complete in its new one. Files already in the new\n"
    "layout are recognised and skipped, so running the program twice is harmless.\n"
    "\n"
    "Without a terminal (keys from a pipe or file) the program runs unseen and reads each key\n"
    "as one byte of standard input.\n"
    "\n"
    "  --check    Tell what a run would do, changing nothing: one line per data file, in the\n"
    "             order a run takes them, saying whether it is in the old layout (and how many\n"
    "             records, and what happens to a trailing piece), already in the new layout,\n"
    "             left alone and why, or one a run would stop at (unreadable, read-only, too\n"
    "             large); then a one-line summary. Needs no terminal, creates no file and\n"
    "             opens none for writing. Exit status 0 when no file needs the upgrade, 1 when\n"
    "             one does, else the error a run would stop with.\n"
    "  --help     Show this text.\n"
    "  --version  Show the version.\n"
    "\n"
    "Exit status: 0 when the run ended normally (also after ESC or when no data file was found);\n"
    "after a failure, the number of the error shown in the report (for example 61: disk full,\n"
    "75: access denied); 2 for a wrong command-line argument; 78 when standard input is a\n"
    "terminal that cannot show the screens (TERM unknown, dumb or unset: nothing is touched).\n";

}  // namespace

CommandLineAction HandleCommandLine(int argumentCount, const char* const* arguments,
                                    int* exitStatus) {
  if (argumentCount <= 1) return CommandLineAction::Run;
  std::string_view first = arguments[1];
  if (argumentCount == 2 && first == "--check") return CommandLineAction::Check;
  if (argumentCount == 2 && first == "--help") {
    std::cout << HelpText << std::flush;
    *exitStatus = 0;
  } else if (argumentCount == 2 && first == "--version") {
    std::cout << "znupdat " ZNUPDAT_VERSION "\n" << std::flush;
    *exitStatus = 0;
  } else {
    std::cerr << "Usage: znupdat [--check | --help | --version]  (run it without arguments in "
                 "the directory of the *.LGD files)\n"
              << std::flush;
    *exitStatus = ExitStatusUsage;
  }
  return CommandLineAction::End;
}
