// The stack on which the pop-up windows (window.h) save the cells they cover: its layout, and
// the stack.
#pragma once

#include <array>
#include <cstdint>

// The save stack: SaveRecords back to back from the start, each opened by a link word (the
// position just past it); a zero word where a record would begin ends the stack.
constexpr int SaveStackBytes = 8194;
// Records may fill at most this many bytes, so the end marker always fits behind them.
constexpr int SaveRecordsLimit = 8190;
using SaveStackArea = std::array<std::uint8_t, SaveStackBytes>;

// Header of one saved background (little-endian words), followed by height x width cells
// (character, attribute), row by row.
struct SaveRecord {
  std::uint16_t link;    // position just past the record
  std::uint16_t origin;  // text buffer position of the saved rectangle's top-left cell
  std::uint8_t width;
  std::uint8_t height;
};
constexpr int SaveRecordHeaderBytes = 6;

// The save stack itself, defined with the windows that alone change it (window.cpp).
extern SaveStackArea WindowSaveStack;
