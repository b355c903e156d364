// The fatal error report as tests expect it, in one place: CR LF, the message ("Error nn
// occurred" or "Unprintable error"), " in module ZNUPDAT  at address ", a call-site address of
// four and four hex digits, CR LF. Free of any test framework.
#pragma once

#include <regex>
#include <string>

// Any report, whole: group 1 is the message, group 2 the address.
extern const std::regex ReportPattern;

// "Error nn occurred" for the RunError number (two digits).
std::string ReportMessage(int runError);

// True when the output is exactly one report of that numbered RunError.
bool IsReportOf(const std::string& output, int runError);
