// The words the terminal presenter draws itself, on the last row of a terminal smaller than the
// screen: the program's other screen words are converter/screen_words.h's, but the presenter
// lies below every room that could give it them. A change of wording touches this file only.
#pragma once

// Shown on the last row of a terminal smaller than the screen, which hides the rows below it.
inline constexpr char TooSmallMessage[] =
    " Please enlarge the window to 80 x 25 - the keys still work ";
// Shown instead while a question is on the screen but not all of it on the terminal: no key but
// those that get out answers it then. The short form is for terminals too narrow for the long.
inline constexpr char EnlargeToAnswerMessage[] =
    " Please enlarge the window to 80 x 25 to answer - ESC gets out ";
inline constexpr char EnlargeToAnswerShortMessage[] =
    " Enlarge to 80 x 25 to answer - ESC gets out ";
