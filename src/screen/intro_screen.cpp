/*
 * Paints the intro image; a row or column of 0 keeps its stored place.
 */
#include "screen/intro_screen.h"

void IntroScreen(std::int16_t row, std::int16_t column) {
  PaintScreen(IntroScreenImage(), row, column);
}
