/*
 * Defines the report's texts; %02d pads a number below ten, so 5 reads 05.
 */
#include "console/exit_words.h"

const char NumberedErrorFormat[] = "Error %02d occurred";
const char UnprintableError[] = "Unprintable error";
const char ReportLineFormat[] = "%s in module %s at address %s";
const char ModuleName[] = "ZNUPDAT ";
const char ReportKeyPrompt[] = "Hit any key to return to system";
