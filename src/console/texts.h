// Text values: byte strings of any byte from 0 to 255, returned as new texts.
#pragma once

#include <cstddef>
#include <string>

#include "console/call_site.h"

using Text = std::string;

// Bytes a to z become A to Z; every other byte stays.
Text UpperCase(const Text& text);

// count blanks; a negative count ends the run with RunError 5.
Text Blanks(int count, CallSite where = CallSite::Current());

// The one-character text of a code from 0 to 255; any other code ends the run with RunError 5.
Text CharText(int code, CallSite where = CallSite::Current());

// Equal exactly when both texts have the same length and the same bytes.
bool CompareText(const Text& a, const Text& b);

// Puts the text into a fixed-width field: its first min(length, width) bytes, then blanks.
void AssignFixed(char* field, std::size_t width, const Text& text);
