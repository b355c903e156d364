// The lines the program writes on its standard streams fit a terminal of 80 columns: a longer
// one is broken at its blanks, each further line indented by two blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr int LineColumns = 80;
constexpr int ContinuationIndent = 2;

// What ends a line where a word longer than a line was broken in two: the word goes on, without
// a blank, after the indent of the next line.
constexpr char WordGoesOn = '\\';

// Writes the line into out (at most room bytes; the rest is cut off), broken at words to fit
// LineColumns: a break takes the place of a blank that stands alone between two words and
// begins a line of ContinuationIndent blanks, so a line that starts with a blank continues the
// one before it, and joining the two with one blank gives the line back. usedColumns are taken
// on the first line already (its start, written before). A word longer than a line (a very
// long file name) is broken where the line is full, the line ending in WordGoesOn: joining the
// two without it and without a blank gives the word back. No break follows a word that ends in
// WordGoesOn itself. A character counts the columns it takes on the screen in the locale's
// character set (a wide one two); without a set of several bytes, one, however many bytes it
// takes in UTF-8.
// A text of several lines (line feeds in it) is broken line by line. Returns the number of
// bytes written. Needs no memory.
std::size_t WrapLine(std::string_view line, char* out, std::size_t room, int usedColumns = 0);

// The same as a new text.
std::string WrappedLine(std::string_view line, int usedColumns = 0);

// The columns the text takes on the screen (as above, not its bytes).
int TextColumns(std::string_view text);
