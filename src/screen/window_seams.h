// The two outside operations of the explode animation, as replaceable routines so that a test
// can watch each rectangle and each pause. They start as the platform's BlankRectangle and
// PauseWhileShown.
#pragma once

#include <cstdint>

using BlankRectangleRoutine = void (*)(int top, int left, int bottom, int right,
                                       std::uint8_t attribute);
using PauseRoutine = void (*)(int milliseconds);

extern BlankRectangleRoutine WindowBlankRectangle;
extern PauseRoutine WindowPause;

// A real pause while a terminal shows the screen; with none (a run without a terminal) the
// animation is seen by nobody and the pause returns at once.
void PauseWhileShown(int milliseconds);

// Pause between two rectangles of the explode animation.
constexpr int ExplodeStepMilliseconds = 15;
