// Day numbers: the count of days on which 1 January 1980 is day 1.
#pragma once

#include <cstdint>
#include <string>

using DayNumber = std::int16_t;

// Marks a text that is no valid date; no valid date gives this value.
constexpr DayNumber InvalidDayNumber = -32768;

// Reads a date written as month, day, year ("12-31-99", "12/31/1999", "12311999", ...) and
// returns its day number, or InvalidDayNumber. The text is only read.
DayNumber DateToDayNumber(const std::string& text);
