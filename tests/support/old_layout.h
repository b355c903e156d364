// Old-layout data for tests and an independent reference conversion: the bytes a correct upgrade
// makes of given old bytes, derived here from the record and date rules without the program's
// code, so a fault there cannot hide in the expectation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

constexpr std::size_t OldRecordBytes = 117;
constexpr std::size_t NewRecordBytes = 164;

// Date texts of several kinds, valid and not, including corners of the date rules.
extern const std::vector<std::string> SampleDateTexts;

// count bytes of random old-layout records: random bytes (zeros included), a sample date text
// in the date field (bytes 8-15) of about half the records.
std::string RandomOldLayoutBytes(std::size_t count, std::mt19937& random);

// The day number of a date text (1 January 1980 is day 1), -32768 for a text that is no date.
std::int16_t ReferenceDayNumber(const std::string& text);

// The new layout of old bytes: whole records plus a trailing piece of 59 bytes or more
// (zero-padded; a shorter piece is dropped), each followed by its day number (little-endian)
// and 45 blanks.
std::string ReferenceConversion(const std::string& old);

// The length of the conversion of an old file of the given length.
std::size_t ConvertedLength(std::size_t oldLength);

// Whole files in a directory (no case folding). ReadFileBytes fails the test when unreadable.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);

// The names in a directory, sorted, without "." and "..".
std::vector<std::string> DirectoryNames(const std::string& directory);

// A fresh directory under /tmp (mkdtemp) and its recursive removal.
std::string MakeTemporaryDirectory(const std::string& stem);
void RemoveDirectoryTree(const std::string& directory);
