// The PC's key texts (key_decoder.h tells them) of the keys a terminal reports with modifiers:
// function keys, cursor and editing keys, character keys. The escape sequences
// (key_sequences.h) and the decoder turn the keys they read into these.
#pragma once

#include <string>

// The modifier bits as the xterm forms count them (the parameter minus one).
constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int ControlBit = 4;
constexpr int MetaBit = 8;

// The cursor and editing keys.
enum class EditingKey { Home, Up, PageUp, Left, Right, End, Down, PageDown, Insert, Delete, Other };

// The text of an extended key: a zero byte, then its scan code.
std::string Extended(int scanCode);

// F1 to F12 with the PC's priority: Alt before Ctrl before Shift.
std::string FunctionKeyText(int number, int modifiers);

// The cursor and editing keys: Shift gives the plain key, Ctrl only the five the program knows.
std::string EditingKeyText(EditingKey key, int modifiers);

// A character key reported with modifiers (the xterm "other keys" and CSI u forms, Alt with a
// character).
std::string CharacterKeyText(long code, int modifiers);
