#include "converter/command_line.h"

#include <getopt.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/exit_statuses.h"
#include "console/line_output.h"
#include "console/stderr_words.h"
#include "console/texts.h"

#ifndef ZNUPDAT_VERSION
#define ZNUPDAT_VERSION "unknown"
#endif

namespace {
// Every line fits an 80-column terminal.
constexpr std::string_view HelpText =
    "Usage: znupdat [--check | --revert [--check] | -h | --help | -V | --version]\n"
    "\n"
    "Upgrades the logbook's data files in place: every *.LGD file in the current\n"
    "directory is rewritten from the old format (117-byte records) to the new one\n"
    "(164-byte records). Each record keeps all its bytes and gains the day number\n"
    "of its date (1 January 1980 is day 1) and a blank 45-character text field.\n"
    "File names do not change.\n"
    "\n"
    "Run it from the directory that holds the data files. It shows an introduction,\n"
    "asks for confirmation, lists each file as it is updated and waits for a key\n"
    "at the end.\n"
    "\n"
    "Keys: at the introduction any key goes on. In the confirmation window ESC\n"
    "ends the program before anything is touched and any other key starts the\n"
    "update; only a key pressed while all of it is shown counts. Ctrl+C, Ctrl+\\\n"
    "and Ctrl+D end the program at both as ESC does; Ctrl+Z suspends it (fg brings\n"
    "the screen back). Ctrl+C during the update stops it safely: the file under\n"
    "way keeps its old format.\n"
    "\n"
    "Safety: each file is converted into the scratch file VUZ.TMP, written to the\n"
    "disk, then put in place of the data file in one step, so after a crash or a\n"
    "power cut every data file is whole, in its old format or its new one. Files\n"
    "already in the new format are recognised and skipped: a second run is\n"
    "harmless.\n"
    "\n"
    "Without a terminal (keys from a pipe or a file) it runs unseen and takes each\n"
    "byte of standard input as a key, in order.\n"
    "\n"
    "Options:\n"
    "  --check        Say what a run would do here, changing nothing: one line per\n"
    "                 data file, then a summary. Needs no terminal.\n"
    "  --revert       The way back: turn the files in the new format back into the\n"
    "                 old one, each record giving back its first 117 bytes. No\n"
    "                 screens, no question: one line per data file and a summary.\n"
    "                 A file whose added text is in use (not all blanks in some\n"
    "                 record) is left as it is; one whose format is not clear or\n"
    "                 whose last record is cut short is left alone; old and empty\n"
    "                 files are skipped. The same lock, scratch file and one-step\n"
    "                 replacement as a run. A run then --revert gives back the\n"
    "                 original bytes of a file of whole 117-byte records; a last\n"
    "                 piece of up to 58 bytes stays dropped, a longer one comes\n"
    "                 back padded with zero bytes. Ctrl+C stops it safely: the file\n"
    "                 under way stays in the new format. Exit status 0 when no file\n"
    "                 is left in the new format, 1 when one may be.\n"
    "  --revert --check\n"
    "                 Say what --revert would do, changing nothing. Exit status 0\n"
    "                 when no file is in the new format, 1 when one is or may be,\n"
    "                 or the error a revert would stop with (70 while another run\n"
    "                 or revert works here).\n"
    "  -h, --help     Show this text.\n"
    "  -V, --version  Show the version.\n"
    "\n"
    "Exit status (of a run; --check gives the one a run would end with):\n"
    "  0      every listed data file is in the new format (or empty), or none found\n"
    "  1      some file is not: left alone or skipped, or the run was abandoned\n"
    "  2      a wrong command-line argument; nothing was touched\n"
    "  78     the terminal cannot show the screens (TERM unknown, dumb or unset)\n"
    "  n      a failure: the number of its report (61 disk full, 75 access denied,\n"
    "         ...); a line on standard error names the file and the cause\n"
    "  128+n  ended by signal n (130: Ctrl+C during the update or the revert)\n";

constexpr char UsageLine[] =
    "Usage: znupdat [--check | --revert [--check] | -h | -V]  (see znupdat --help)";

// The long options, which may be abbreviated as long as the abbreviation names one alone
// (--chec, --rev).
enum OptionCode : int { CheckOption = 1, RevertOption, HelpOption = 'h', VersionOption = 'V' };
constexpr option LongOptions[] = {
    {"check", no_argument, nullptr, CheckOption},
    {"revert", no_argument, nullptr, RevertOption},
    {"help", no_argument, nullptr, HelpOption},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

// A wrong argument: named on standard error (getopt_long names the wrong options itself), then
// the usage line. Nothing is touched.
CommandLineAction UsageError(int* exitStatus) {
  WriteErrorLine(UsageLine);
  *exitStatus = ExitStatusUsage;
  return CommandLineAction::End;
}

// The answer to --help or --version, written in full or ended with the report of the failure
// (a full disk, a pipe nobody reads): a caller that gets no text learns so from the status.
CommandLineAction Answer(std::string_view text, int* exitStatus) {
  WriteOutputText(Text(text));
  *exitStatus = ExitStatusNormal;
  return CommandLineAction::End;
}

}  // namespace

CommandLineAction HandleCommandLine(int argumentCount, const char* const* arguments,
                                    int* exitStatus) {
  // getopt_long reorders the arguments it is given and names the program in its messages by
  // the first one: it works on a copy whose first is the program's own name, however the
  // program was started.
  static char programName[] = "znupdat";
  std::vector<char*> words{programName};
  for (int index = 1; index < argumentCount; ++index)
    words.push_back(const_cast<char*>(arguments[index]));
  words.push_back(nullptr);
  const int count = static_cast<int>(words.size()) - 1;
  bool check = false;
  bool revert = false;
  optind = 0;  // a fresh scan, even when the command line was read before
  opterr = 1;  // getopt_long says which option was wrong, as every GNU tool does
  while (true) {
    const int code = getopt_long(count, words.data(), "hV", LongOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case CheckOption:
        check = true;
        break;
      case RevertOption:
        revert = true;
        break;
      case HelpOption:
        return Answer(HelpText, exitStatus);
      case VersionOption:
        return Answer("znupdat " ZNUPDAT_VERSION "\n", exitStatus);
      default:
        return UsageError(exitStatus);
    }
  }
  if (optind < count) {
    WriteErrorLine(ExtraOperandLine(words[optind]));
    return UsageError(exitStatus);
  }
  if (check && revert) return CommandLineAction::RevertCheck;
  if (check) return CommandLineAction::Check;
  if (revert) return CommandLineAction::Revert;
  return CommandLineAction::Run;
}
