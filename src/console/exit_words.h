// The words of the report a failure ends with, in this file and exit_words.cpp: the message
// of its number, the line that names the module and the failing call, and the key prompt.
// (What each exit status means is the table of exit_statuses.h; the lines on standard error
// are stderr_words.h's.) Plain constants: the report must not need memory, since running out
// of it is reported too.
#pragma once

// The message of a number that has one ("Error 53 occurred"), and of any other.
extern const char NumberedErrorFormat[];  // "Error %02d occurred"
extern const char UnprintableError[];
// The report's text line: the message, the module name and the failing call's address.
extern const char ReportLineFormat[];  // "%s in module %s at address %s"
// The module name: seven letters and a blank.
extern const char ModuleName[];
// The prompt of the key wait, when the report is shown on a terminal.
extern const char ReportKeyPrompt[];
