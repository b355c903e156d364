// Presenting the text buffer on the curses screen that terminal.cpp has taken over: the colour
// pairs, each cell drawn as cell_rendering.h says, and only the cells that changed sent. For
// terminal.cpp only; the program uses terminal.h.
#pragma once

// Called once the terminal is taken over: sets up the colour pairs and forgets what was shown,
// so the next presentation draws every cell. descriptor is the terminal's, for its size.
void StartPresenting(bool unicode, int descriptor);

// Sends the cells that changed since the last call (all after a resize) and places the cursor.
void PresentChangedCells();

// Whether the terminal's size changed (NoteTerminalResized) since the last presentation.
bool ResizeNotPresented();

// Whether some cell of the question (SetQuestionCells, terminal.h) is not on the terminal as
// last presented, or a resize has not been presented yet.
bool QuestionCellsOffTerminal();

// Async-signal-safe: sends every cell of the screen that fits the terminal at once, without
// curses, for a signal handler's path (the program going on after a suspension while work that
// shows nothing for a while is under way). The next PresentChangedCells must draw everything
// again (NoteTerminalResized), as curses knows nothing of it.
void RepaintScreenNow();
