// The numbers that name record files and their records: file numbers from 1 to
// LargestFileNumber, record lengths up to LargestRecordLength, records counted from 1.
#pragma once

#include <cstdint>

constexpr int LargestFileNumber = 255;
constexpr int LargestRecordLength = 32767;

using RecordNumber = std::int32_t;  // counted from 1
