// The day number of a record's eight-byte date field, read quickly in its usual forms.
#pragma once

#include "datetime/date_to_day_number.h"

// Gives exactly what DateToDayNumber gives for the same eight characters. The forms a logbook
// holds nearly always, MM-DD-YY (with "-", "/" or "." between the fields) and MMDDYYYY, are read
// in a few steps; every other text goes to DateToDayNumber itself.
DayNumber DateFieldToDayNumber(const char* field);
