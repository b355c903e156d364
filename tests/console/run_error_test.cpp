#include "console/run_error.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/report_pattern.h"
#include "support/test_files.h"

namespace {

struct MessageCase {
  int runError;
  const char* message;
};

// The edges of the numbers that have a message.
const MessageCase MessageCases[] = {
    {1, "Unprintable error"},   {2, "Error 02 occurred"},   {5, "Error 05 occurred"},
    {7, "Error 07 occurred"},   {8, "Unprintable error"},   {9, "Error 09 occurred"},
    {11, "Error 11 occurred"},  {12, "Unprintable error"},  {13, "Error 13 occurred"},
    {14, "Error 14 occurred"},  {15, "Unprintable error"},  {16, "Error 16 occurred"},
    {17, "Unprintable error"},  {18, "Unprintable error"},  {19, "Error 19 occurred"},
    {20, "Error 20 occurred"},  {21, "Unprintable error"},  {23, "Unprintable error"},
    {24, "Error 24 occurred"},  {25, "Error 25 occurred"},  {26, "Unprintable error"},
    {27, "Error 27 occurred"},  {28, "Unprintable error"},  {38, "Unprintable error"},
    {39, "Error 39 occurred"},  {40, "Error 40 occurred"},  {41, "Unprintable error"},
    {49, "Unprintable error"},  {50, "Error 50 occurred"},  {53, "Error 53 occurred"},
    {59, "Error 59 occurred"},  {60, "Unprintable error"},  {61, "Error 61 occurred"},
    {64, "Error 64 occurred"},  {65, "Unprintable error"},  {66, "Unprintable error"},
    {67, "Error 67 occurred"},  {76, "Error 76 occurred"},  {77, "Unprintable error"},
    {100, "Unprintable error"}, {255, "Unprintable error"},
};

TEST(FatalErrorReport, WritesTheExactReportAndExitsWithTheRunError) {
  for (const MessageCase& c : MessageCases) {
    ChildResult child = RunInChild([&] { FatalErrorReport(c.runError); });
    std::smatch match;
    ASSERT_TRUE(std::regex_match(child.output, match, ReportPattern))
        << "RunError " << c.runError << " wrote: " << testing::PrintToString(child.output);
    EXPECT_EQ(match[1], c.message) << "RunError " << c.runError;
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, c.runError);
    EXPECT_EQ(child.output.find("Hit any key"), std::string::npos)
        << "standard output is a pipe: no key wait";
  }
}

std::string AddressOf(const std::string& report) {
  std::smatch match;
  if (!std::regex_match(report, match, ReportPattern)) return "no report: " + report;
  return match[2];
}

void FailHere() {
  FatalErrorReport(57);
}
void FailThere() {
  FatalErrorReport(57);
}

TEST(FatalErrorReport, AddressNamesTheCallSite) {
  std::string here = AddressOf(RunInChild(FailHere).output);
  std::string hereAgain = AddressOf(RunInChild(FailHere).output);
  std::string there = AddressOf(RunInChild(FailThere).output);
  EXPECT_EQ(here, hereAgain);
  EXPECT_NE(here, there);
}

TEST(EndProgram, EndsSilentlyWithStatusZero) {
  ChildResult child = RunInChild([] { EndProgram(); });
  EXPECT_TRUE(child.exited);
  EXPECT_EQ(child.exitStatus, 0);
  EXPECT_EQ(child.output, "");
}

}  // namespace
