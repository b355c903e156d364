#include "console/exit_statuses.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

struct ManualStatuses {
  std::set<int> fixed;  // every number the EXIT STATUS section gives a meaning
  int signalBase = -1;  // the N of "N + signal"
};

// Reads the EXIT STATUS section of a manual page: its tagged numbers (".B 0"), the numbers of
// the failure paragraph ("7 (out of memory)") and the base of the signal endings.
ManualStatuses ReadExitStatusSection(const std::string& page) {
  ManualStatuses found;
  std::istringstream lines(page);
  std::string line;
  bool inSection = false;
  const std::regex tagged(R"(^\.B (\d+)$)");
  const std::regex explained(R"((\d+) \()");
  const std::regex signal(R"(^\.BR (\d+) \+ \\fIsignal)");
  while (std::getline(lines, line)) {
    if (line.starts_with(".SH ")) {
      inSection = line == ".SH EXIT STATUS";
      continue;
    }
    if (!inSection) continue;
    std::smatch match;
    if (std::regex_search(line, match, tagged)) {
      found.fixed.insert(std::stoi(match[1]));
    } else if (std::regex_search(line, match, signal)) {
      found.signalBase = std::stoi(match[1]);
    } else {
      for (std::sregex_iterator it(line.begin(), line.end(), explained), end; it != end; ++it) {
        found.fixed.insert(std::stoi((*it)[1]));
      }
    }
  }
  return found;
}

std::string Shown(const std::set<int>& statuses) {
  std::string shown;
  for (int status : statuses) shown += " " + std::to_string(status);
  return shown.empty() ? " (none)" : shown;
}

// The manual promises exactly the endings the program has: a status added to the table and not
// to the manual, or one the manual keeps after it left the table, fails here.
TEST(ExitStatuses, TheManualListsExactlyTheStatusesOfTheTable) {
  std::ifstream in(ZNU_MANUAL_PAGE);
  ASSERT_TRUE(in) << "cannot read " << ZNU_MANUAL_PAGE;
  std::ostringstream page;
  page << in.rdbuf();
  const ManualStatuses manual = ReadExitStatusSection(page.str());

  std::set<int> table;
  for (const ExitStatusEntry& entry : ExitStatuses) table.insert(entry.status);
  std::set<int> onlyInManual;
  std::set<int> onlyInTable;
  for (int status : manual.fixed) {
    if (!table.contains(status)) onlyInManual.insert(status);
  }
  for (int status : table) {
    if (!manual.fixed.contains(status)) onlyInTable.insert(status);
  }
  EXPECT_TRUE(onlyInManual.empty()) << "in the manual only:" << Shown(onlyInManual);
  EXPECT_TRUE(onlyInTable.empty()) << "in the table only:" << Shown(onlyInTable);
  EXPECT_EQ(manual.signalBase, SignalExitStatusBase);
}

// The reading of the section itself: what it must find, and what it must leave alone (numbers
// of other sections, numbers not explained in parentheses).
TEST(ExitStatuses, TheSectionReaderFindsTaggedAndExplainedNumbersOnly) {
  const std::string page =
      ".SH DESCRIPTION\n"
      "Records of 117 (old) bytes.\n"
      ".SH EXIT STATUS\n"
      ".TP\n"
      ".B 0\n"
      "Normal, 3 files at most.\n"
      ".TP\n"
      ".I n\n"
      "A failure: 61 (disk full), 70 (a\n"
      "lock), and\n"
      "5 (out of range).\n"
      ".TP\n"
      ".BR 128 + \\fIsignal\\fR\n"
      "Ended by a signal.\n"
      ".SH FILES\n"
      ".B 9\n";
  const ManualStatuses found = ReadExitStatusSection(page);
  EXPECT_EQ(found.fixed, (std::set<int>{0, 5, 61, 70}));
  EXPECT_EQ(found.signalBase, 128);
}

}  // namespace
