/*
 * Runs the calls that end a program inside child processes, because each of them would otherwise
 * take the test runner down with it. RunInChild hands back what the child wrote and how it exited,
 * and the parent checks both. Reports are matched as a whole against ReportPattern, whose first
 * group is the message and whose second is the address. End steps are registered inside the child
 * body, so each test starts without those of another, and single letters written by the steps show
 * their order in the captured output.
 */
#include "console/run_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "console/record_files.h"
#include "platform/process.h"
#include "support/open_record_file.h"
#include "support/report_pattern.h"
#include "support/test_files.h"

namespace {

struct MessageCase {
  // Doubles as the expected exit status, so it must stay within 0 to 255: a process status keeps
  // only the low 8 bits, and 256 would come back as 0.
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
    // An assertion, since without a match the groups read below would be empty. The match must
    // span the whole output, so stray text before or after the report can fail it too.
    ASSERT_TRUE(std::regex_match(child.output, match, ReportPattern))
        << "RunError " << c.runError << " wrote: " << testing::PrintToString(child.output);
    EXPECT_EQ(match[1], c.message) << "RunError " << c.runError;
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exitStatus, c.runError);
    EXPECT_EQ(child.output.find("Hit any key"), std::string::npos)
        << "standard output is a pipe: no key wait";
  }
}

// Returns a copy of the address, because the match only points into the report, which callers pass
// as a temporary. Without a match the text returned says so and shows the output.
std::string AddressOf(const std::string& report) {
  std::smatch match;
  if (!std::regex_match(report, match, ReportPattern)) return "no report: " + report;
  return match[2];
}

// Passes the same number as FailThere, so only the place of the call differs. Moving both calls
// into a shared helper would leave one call site and defeat the comparison.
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

TEST(EndProgram, EndsSilentlyWithTheStatusGiven) {
  ChildResult normal = RunInChild([] { EndProgram(); });
  EXPECT_TRUE(normal.exited);
  EXPECT_EQ(normal.exitStatus, ExitStatusNormal);
  EXPECT_EQ(normal.output, "");
  ChildResult given = RunInChild([] { EndProgram(ExitStatusUnusableTerminal); });
  EXPECT_EQ(given.exitStatus, ExitStatusUnusableTerminal);
  EXPECT_EQ(given.output, "");
}

void WriteStandardOutputText(const char* text) {
  // The length is counted up to the terminating null, so the text must have one and must not be a
  // null pointer.
  WriteStandardOutput(text, std::char_traits<char>::length(text));
}

// Each step writes its letter on standard output, where the child's output is captured.
void WriteF() {
  WriteStandardOutputText("F");
}
void WriteT() {
  WriteStandardOutputText("T");
}

// The steps run by stage, files before terminal, whatever order they were registered in; the
// report's text comes first.
TEST(EndSteps, RunByStageAtEveryEnd) {
  const struct {
    const char* what;
    void (*end)();
    std::string before;  // what precedes the steps' letters
    int exitStatus;
  } ends[] = {
      {"EndProgram", [] { EndProgram(); }, "", 0},
      {"FatalErrorReport", [] { FatalErrorReport(61); }, "\r\nError 61 occurred", 61},
  };
  for (const auto& end : ends) {
    ChildResult child = RunInChild([&] {
      // Registered in the reverse of the expected order: steps run in order of registration would
      // write "TF" instead of "FT".
      RegisterEndStep(EndStage::GiveBackTerminal, WriteT);
      RegisterEndStep(EndStage::CloseFiles, WriteF);
      end.end();
    });
    EXPECT_EQ(child.exitStatus, end.exitStatus) << end.what;
    // Guards the substr below: with fewer than two characters the start position would wrap around
    // and substr would throw.
    ASSERT_GE(child.output.size(), 2u) << end.what;
    EXPECT_EQ(child.output.substr(child.output.size() - 2), "FT") << end.what;
    // A backward search from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(child.output.rfind(end.before, 0), 0u) << end.what << ": " << child.output;
  }
}

// The record files register their closing: a file still open at the end is closed before the
// terminal is given back.
class EndStepsInDirectory : public InTempDirectory {};

TEST_F(EndStepsInDirectory, RecordFilesAreClosedBeforeTheTerminalIsGivenBack) {
  ChildResult child = RunInChild([] {
    WriteWholeFile("OPEN.LGD", std::string(117, 'x'));
    OpenExistingRecordFile(1, "OPEN.LGD", 117);
    // The descriptor that names the file (the test may have inherited others).
    static int descriptor = -1;
    for (int fd = 0; fd < 1024 && descriptor < 0; ++fd) {
      char target[4096];
      std::string link = "/proc/self/fd/" + std::to_string(fd);
      // readlink adds no terminating null, so the string below is built from the returned length.
      // A number that is not open gives -1 and is passed over.
      ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
      if (length > 0 && std::string(target, length).ends_with("/OPEN.LGD")) descriptor = fd;
    }
    // Without this text a failed search would pass: fcntl on -1 also fails, and the step would
    // write "closed".
    if (descriptor < 0) WriteStandardOutputText("no descriptor found ");
    // The check sits in the later stage, when the closing of files has already run. F_GETFD fails
    // once the descriptor is closed.
    RegisterEndStep(EndStage::GiveBackTerminal, [] {
      WriteStandardOutputText(fcntl(descriptor, F_GETFD) == -1 ? "closed" : "open");
    });
    EndProgram();
  });
  EXPECT_EQ(child.output, "closed");
}

// A failure inside the end (a step that fails and reports again) ends with the first report's
// number and runs no step twice.
TEST(EndSteps, AFailureDuringTheEndKeepsTheFirstNumber) {
  ChildResult child = RunInChild([] {
    RegisterEndStep(EndStage::CloseFiles, [] {
      WriteStandardOutputText("F");
      // Reports again from within the end begun by 25. The terminal step must still run, and 57
      // must not replace the exit status.
      FatalErrorReport(57);
    });
    RegisterEndStep(EndStage::GiveBackTerminal, WriteT);
    FatalErrorReport(25);
  });
  EXPECT_EQ(child.exitStatus, 25);
  std::smatch match;
  // Cuts off the steps' two letters to leave the report alone. It is kept in a named string
  // because the match refers to its characters.
  std::string report = child.output.substr(0, child.output.size() - 2);
  ASSERT_TRUE(std::regex_match(report, match, ReportPattern)) << child.output;
  EXPECT_EQ(match[1], "Error 25 occurred");
  EXPECT_EQ(child.output.substr(child.output.size() - 2), "FT");
}

}  // namespace
