// Names and other bytes from outside (a file name, a TERM value) as a terminal can show them:
// what is printable text in the locale's character set stays, every other byte is written as
// \xNN, so that no byte of a name can move the cursor, change the colours or start a control
// sequence (the 8-bit ones, 80h-9Fh, included).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Takes the character set (LC_CTYPE) from the environment, as a terminal's user has it. Done
// at the start, before any name is shown.
void UseTheLocalesCharacterSet();

// Writes the shown form of the bytes into out (at most room bytes; the rest is cut off) and
// returns its length. Needs no memory.
std::size_t PrintableInto(std::string_view bytes, char* out, std::size_t room);

// The same as a new text.
std::string PrintableText(std::string_view bytes);

// The columns a shown form (as PrintableText gives it) takes on the screen: a wide character
// two, a combining one none.
int PrintableColumns(std::string_view shown);
