// The one plural rule of every text the program shows, for the word tables.
#pragma once

#include <cstdint>
#include <string>

// A count with its noun: "1 record", "0 records", "3 records".
std::string CountedNoun(std::int64_t count, const char* one, const char* many);
