// The PC keyboard's scan codes the program's extended keys are reported with: an extended key is
// the byte 0 followed by one of these. One table for the key decoder and the terminal's own key
// sequences.
#pragma once

namespace ScanCode {

constexpr int ControlTwo = 3;  // Ctrl+2 (Ctrl+@)
constexpr int ShiftTab = 15;
constexpr int F1 = 59;  // F1 to F10 are F1 to F1 + 9
constexpr int Home = 71;
constexpr int Up = 72;
constexpr int PageUp = 73;
constexpr int Left = 75;
constexpr int Right = 77;
constexpr int End = 79;
constexpr int Down = 80;
constexpr int PageDown = 81;
constexpr int Insert = 82;
constexpr int Delete = 83;
constexpr int ShiftF1 = 84;    // to Shift+F10
constexpr int ControlF1 = 94;  // to Ctrl+F10
constexpr int AltF1 = 104;     // to Alt+F10
constexpr int ControlLeft = 115;
constexpr int ControlRight = 116;
constexpr int ControlEnd = 117;
constexpr int ControlPageDown = 118;
constexpr int ControlHome = 119;
constexpr int F11 = 133;  // F12 is F11 + 1, and so for each modifier
constexpr int ShiftF11 = 135;
constexpr int ControlF11 = 137;
constexpr int AltF11 = 139;

// Alt with the letters a to z.
constexpr int AltLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

}  // namespace ScanCode
