/*
 * Recognises a whole fatal error report and picks out its message for comparison.
 */
#include "support/report_pattern.h"

#include <cstdio>

const std::regex ReportPattern(
    "\r\n(Error [0-9]{2} occurred|Unprintable error) in module ZNUPDAT  at address "
    "([0-9A-F]{4}:[0-9A-F]{4})\r\n");

std::string ReportMessage(int runError) {
  char message[32];
  std::snprintf(message, sizeof message, "Error %02d occurred", runError);
  return message;
}

// An "Unprintable error" report fits the pattern but equals no numbered message, so it gives
// false.
bool IsReportOf(const std::string& output, int runError) {
  std::smatch parts;
  return std::regex_match(output, parts, ReportPattern) && parts[1] == ReportMessage(runError);
}
