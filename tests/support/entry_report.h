// The report of a check or a revert, read back from its standard output: one line per listed
// entry (the name blank-filled to 12, two blanks, the reason), then the summary; a line broken
// to fit 80 columns is joined again. A program that
// did not exit, an unterminated last line, no output at all or a line without the two blanks
// fails the test that reads it. Also which names such a report lists: the *.LGD names, in the
// order the directory lists them; and each entry's reason by name, for comparing two reports:
// a replaced file's entry may move in the listing (a tmpfs lists it first), so the same entry
// is not at the same line in a report made after a replacement.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/headless_run.h"
#include "support/wrapped_lines.h"

struct EntryLine {
  std::string name;
  std::string reason;
  std::string text;  // the whole line
};

struct EntryReport {
  int status = -1;
  std::vector<EntryLine> lines;
  std::string summary;
  std::string output;
};

inline EntryReport ReadEntryReport(const HeadlessEnd& end) {
  EntryReport report;
  report.output = end.output;
  EXPECT_TRUE(end.exited) << DescribeEnd(end);
  report.status = end.status;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < end.output.size();) {
    std::size_t stop = end.output.find('\n', start);
    EXPECT_NE(stop, std::string::npos) << "unterminated last line:\n" << end.output;
    if (stop == std::string::npos) break;
    const std::string shown = end.output.substr(start, stop - start);
    start = stop + 1;
    ExpectLinesFit80Columns(shown);
    // A line that begins with two blanks continues the one before it, broken at a blank, or
    // inside a word too long for a line where that one ends in a backslash.
    if (shown.rfind("  ", 0) == 0 && !lines.empty()) {
      if (!lines.back().empty() && lines.back().back() == '\\') {
        lines.back().pop_back();
        lines.back() += shown.substr(2);
      } else {
        lines.back() += " " + shown.substr(2);
      }
    } else {
      lines.push_back(shown);
    }
  }
  EXPECT_FALSE(lines.empty()) << "no output";
  if (lines.empty()) return report;
  report.summary = lines.back();
  lines.pop_back();
  for (const std::string& line : lines) {
    std::size_t gap = line.find("  ");
    EXPECT_NE(gap, std::string::npos) << line;
    if (gap == std::string::npos) continue;
    std::size_t reason = line.find_first_not_of(' ', gap);
    report.lines.push_back({line.substr(0, gap), line.substr(reason), line});
  }
  return report;
}

// The report of a check (or a revert's check): ReadEntryReport's, and a line with an 8.3 name
// fits 80 columns unbroken.
inline EntryReport ReadCheckReport(const HeadlessEnd& end) {
  EntryReport report = ReadEntryReport(end);
  for (const EntryLine& line : report.lines) {
    if (line.name.size() <= 12) {
      EXPECT_LE(line.text.size(), 80u) << line.text;
    }
  }
  return report;
}

// The report of a revert, and of a revert's check, by the program as the options start it (in
// their directory, as their user), allowed a minute.
inline EntryReport RevertReport(HeadlessOptions options) {
  options.arguments = {"--revert"};
  return ReadEntryReport(RunHeadless(options, std::chrono::seconds(60)));
}

inline EntryReport RevertCheckReport(HeadlessOptions options) {
  options.arguments = {"--revert", "--check"};
  return ReadEntryReport(RunHeadless(options, std::chrono::seconds(60)));
}

// A name the report lists: it ends in .LGD, in any case.
inline bool IsDataFileName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return extension == ".LGD";
}

// The names the report lists, in its order: the directory's, which is the order a run takes.
inline std::vector<std::string> DataNamesInListingOrder(const std::string& directory) {
  std::vector<std::string> names;
  for (const std::string& name : ListingOrder(directory)) {
    if (IsDataFileName(name)) names.push_back(name);
  }
  return names;
}

// Each listed entry's reason, by its name.
inline std::map<std::string, std::string> ReasonsByName(const EntryReport& report) {
  std::map<std::string, std::string> reasons;
  for (const EntryLine& line : report.lines) reasons[line.name] = line.reason;
  return reasons;
}
