// The save stack of the pop-up windows as it stands, read-only: the saved records, byte by byte.
#pragma once

#include "screen/save_stack.h"

inline const SaveStackArea& SaveStack = WindowSaveStack;
