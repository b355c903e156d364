#include "converter/command_line.h"

#include <getopt.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/exit_statuses.h"
#include "console/line_output.h"
#include "console/stderr_words.h"
#include "console/texts.h"
#include "converter/help_words.h"

namespace {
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
        return Answer(VersionText, exitStatus);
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
