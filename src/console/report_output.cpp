#include "console/report_output.h"

#include "platform/process.h"

void WriteReportText(const std::string& text) { WriteStandardOutput(text.data(), text.size()); }

bool ReportWaitsForKey() { return false; }

void WaitForReportKey() {}
