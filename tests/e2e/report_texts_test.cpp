// What the program writes on its standard streams, as a user, a script and a terminal take it:
// every line fits 80 columns, a name is shown as the locale prints text (never a byte that the
// terminal takes as a control), the revert's last line names its file as the run's does, an
// entry that holds no data is no file left behind, and a run without a terminal says what its
// status 1 means.
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/entry_report.h"
#include "support/files.h"
#include "support/headless_program.h"
#include "support/headless_run.h"
#include "support/old_layout.h"
#include "support/scoped_locale.h"
#include "support/temporary_directory.h"
#include "support/wrapped_lines.h"

namespace {

HeadlessEnd RunIn(const std::string& directory, const std::vector<std::string>& arguments) {
  HeadlessOptions options = ProgramIn(directory);
  if (!arguments.empty()) options.keys.clear();
  options.arguments = arguments;
  return RunHeadless(options);
}

std::string OldBytes(std::size_t records) {
  std::mt19937 random(30);
  return RandomOldLayoutBytes(records * 117, random);
}

// A summary that names where a run stops runs past 80 columns: it is written broken at words,
// and read back whole. The run's own last line on standard error fits as well.
TEST(ReportTexts, ASummaryWithAStopIsBrokenToFit80Columns) {
  const TemporaryDirectory directory("znu-texts");
  WriteFileBytes(directory.path() + "/OLD.LGD", OldBytes(2));
  WriteFileBytes(directory.path() + "/EMPTY.LGD", "");
  WriteFileBytes(directory.path() + "/NEW.LGD", ReferenceConversion(OldBytes(3)));
  WriteFileBytes(directory.path() + "/PORTABLE.LGD", OldBytes(2));
  ASSERT_EQ(chmod((directory.path() + "/PORTABLE.LGD").c_str(), 0444), 0);
  const HeadlessEnd check = RunIn(directory.path(), {"--check"});
  const EntryReport report = ReadEntryReport(check);  // every line as written within 80
  EXPECT_EQ(report.status, 75);
  EXPECT_EQ(report.summary,
            "Summary: 4 listed, 1 to update, 1 empty, 1 up to date; a run stops at PORTABLE.LGD "
            "(error 75).");
  EXPECT_NE(check.output.find("\n  "), std::string::npos) << "not broken:\n" << check.output;

  const HeadlessEnd run = RunIn(directory.path(), {});
  EXPECT_TRUE(run.exited && run.status == 75) << DescribeEnd(run);
  ExpectLinesFit80Columns(run.errors);
  EXPECT_EQ(JoinedLines(run.errors), "znupdat: PORTABLE.LGD: the file is read-only (error 75)\n");
}

// A name longer than a line has no blank to be broken at: it is broken where the line is full,
// the line ending in a backslash, and read back whole; every line fits 80 columns, in the
// check and in the revert's check, for a name of one-column letters and one of two-byte ones.
TEST(ReportTexts, ANameLongerThanALineIsBrokenInsideIt) {
  const ScopedLocale locale("C.UTF-8");
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xc3\xa9";
  const std::vector<std::string> names = {std::string(200, 'L') + ".LGD", accented + ".lgd"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const TemporaryDirectory directory("znu-texts");
    WriteFileBytes(directory.path() + "/" + name, OldBytes(2));
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check"}, std::vector<std::string>{"--revert", "--check"}}) {
      SCOPED_TRACE(arguments.back() + " " + arguments.front());
      const HeadlessEnd check = RunIn(directory.path(), arguments);
      const EntryReport report = ReadEntryReport(check);  // every line as written within 80
      ASSERT_EQ(report.lines.size(), 1u) << check.output;
      EXPECT_EQ(report.lines[0].name, name) << check.output;
      EXPECT_NE(check.output.find("\\\n  "), std::string::npos) << check.output;
    }
  }
}

// The revert's last line after a failure names the file it failed at, as the run's does.
TEST(ReportTexts, TheRevertsLastLineNamesItsFile) {
  const TemporaryDirectory directory("znu-texts");
  WriteFileBytes(directory.path() + "/RO.LGD", ReferenceConversion(OldBytes(3)));
  ASSERT_EQ(chmod((directory.path() + "/RO.LGD").c_str(), 0444), 0);
  const HeadlessEnd revert = RunIn(directory.path(), {"--revert"});
  EXPECT_TRUE(revert.exited && revert.status == 75) << DescribeEnd(revert);
  EXPECT_EQ(revert.errors, "znupdat: RO.LGD: the file is read-only (error 75)\n");
}

// Only an entry that holds, or leads to, data in the old format is a file left in it: a
// directory or a FIFO named like a data file needs nothing, and the run and the check end with
// 0 beside a converted file. A run without a terminal that leaves files alone says on standard
// error how many, and where to learn which and why.
TEST(ReportTexts, OnlyEntriesHoldingOldDataCountAsLeftAlone) {
  struct Case {
    const char* name;
    void (*make)(const std::string& directory);
    int status;
    const char* errors;  // the run's standard error
  };
  const Case cases[] = {
      {"a directory",
       [](const std::string& d) { ASSERT_EQ(mkdir((d + "/DIR.LGD").c_str(), 0755), 0); }, 0, ""},
      {"a FIFO",
       [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/PIPE.LGD").c_str(), 0644), 0); }, 0, ""},
      {"a long name holding nothing",
       [](const std::string& d) { WriteFileBytes(d + "/LONGNAME12.LGD", ""); }, 0, ""},
      {"a long name holding old data",
       [](const std::string& d) { WriteFileBytes(d + "/LONGNAME12.LGD", OldBytes(2)); }, 1,
       "znupdat: 1 file left alone; znupdat --check tells which and why\n"},
      {"two links to old data",
       [](const std::string& d) {
         WriteFileBytes(d + "/OLD.DAT", OldBytes(2));
         ASSERT_EQ(symlink("OLD.DAT", (d + "/L1.LGD").c_str()), 0);
         ASSERT_EQ(symlink("OLD.DAT", (d + "/L2.LGD").c_str()), 0);
       },
       1, "znupdat: 2 files left alone; znupdat --check tells which and why\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory directory("znu-texts");
    WriteFileBytes(directory.path() + "/NEW.LGD", ReferenceConversion(OldBytes(3)));
    ASSERT_NO_FATAL_FAILURE(c.make(directory.path()));
    const EntryReport check = ReadEntryReport(RunIn(directory.path(), {"--check"}));
    EXPECT_EQ(check.status, c.status) << check.output;
    const HeadlessEnd run = RunIn(directory.path(), {});
    EXPECT_TRUE(run.exited && run.status == c.status) << DescribeEnd(run);
    EXPECT_EQ(run.errors, c.errors);
  }
}

// A name's bytes reach the terminal only as printable text of the locale: the 8-bit controls
// (80h-9Fh, CSI among them), bytes of no character and, under LC_ALL=C, every byte above 7Fh
// come out as \xNN, in the check's lines and on standard error; a name is padded by the
// columns it takes on the screen.
TEST(ReportTexts, NamesAreShownAsTheLocalePrintsThem) {
  struct Case {
    const char* locale;
    std::string name;
    std::string shown;
    std::size_t columns;  // on the screen
  };
  const Case cases[] = {
      {"C.UTF-8", "\xc3\xa9.LGD", "\xc3\xa9.LGD", 5},  // é, one column
      {"C.UTF-8",
       "\xc2\x9b"
       "2J.LGD",
       "\\xC2\\x9B2J.LGD", 14},  // U+009B, the 8-bit CSI
      {"C.UTF-8",
       "\x9b"
       "2J.LGD",
       "\\x9B2J.LGD", 10},                                     // a lone byte of no character
      {"C.UTF-8", "\xe6\x97\xa5.LGD", "\xe6\x97\xa5.LGD", 6},  // a wide character, two columns
      {"C", "\xc3\xa9.LGD", "\\xC3\\xA9.LGD", 12},
      {"C",
       "\x85"
       "A.LGD",
       "\\x85A.LGD", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.shown);
    const ScopedLocale locale(c.locale);
    const TemporaryDirectory directory("znu-texts");
    WriteFileBytes(directory.path() + "/" + c.name, OldBytes(2));
    ASSERT_EQ(chmod((directory.path() + "/" + c.name).c_str(), 0444), 0);
    const HeadlessEnd check = RunIn(directory.path(), {"--check"});
    ASSERT_TRUE(check.exited) << DescribeEnd(check);
    const std::string firstLine = check.output.substr(0, check.output.find('\n'));
    EXPECT_EQ(firstLine.rfind(c.shown, 0), 0u) << firstLine;
    // Blank-filled to 12 columns on the screen, then two blanks before the reason.
    const std::size_t reason = firstLine.find_first_not_of(' ', c.shown.size());
    ASSERT_NE(reason, std::string::npos) << firstLine;
    EXPECT_EQ(c.columns + (reason - c.shown.size()), std::max<std::size_t>(c.columns, 12) + 2)
        << firstLine;
    for (char byte : check.output + check.errors) {
      const auto value = static_cast<unsigned char>(byte);
      EXPECT_FALSE(value == 0x9B || value == 0x85 || (value < 0x20 && value != '\n'))
          << "a control byte reached the output";
    }
    const HeadlessEnd run = RunIn(directory.path(), {});
    EXPECT_TRUE(run.exited && run.status == 75) << DescribeEnd(run);
    EXPECT_EQ(JoinedLines(run.errors),
              "znupdat: " + c.shown + ": the file is read-only (error 75)\n");
  }
}

}  // namespace
