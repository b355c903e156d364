// The keyboard on a terminal, standard input: waits for the bytes a terminal sends for each
// keystroke and hands them to the key decoder (key_decoder.h), with the terminal's own
// sequences and the locale.
// Pasted text (bracketed paste) is read and thrown away: it is never keystrokes.
#pragma once

#include <string>

// How long a lone ESC byte waits for the rest of a key sequence before it counts as Escape.
constexpr int EscapeWaitMilliseconds = 50;

// Makes an exact byte sequence (from the terminal's description) give the key text; checked
// before the built-in forms.
void AddKeySequence(const std::string& bytes, const std::string& text);

// Whether the locale's character set is UTF-8.
void SetKeyInputUtf8(bool utf8);

enum class KeyReadStatus {
  NoKey,  // nothing was typed within the wait, a resize or a signal ended it, or a paste came
  Key,    // a keystroke was taken; its text may be empty (a key without a code)
  Ended,  // the terminal is gone (end of input, hang-up, read error)
};

struct KeyRead {
  KeyReadStatus status;
  std::string text;
  // The key came as ESC followed at once by more (Alt with a key, or ESC typed just ahead).
  bool escapePrefixed = false;
};

// Waits up to waitMilliseconds (sleeping in the kernel) for a keystroke and decodes it. The wait
// ends early, with NoKey, when the terminal's size changes or a signal arrives.
KeyRead ReadTerminalKey(int waitMilliseconds);

// Whether more input came with the keystroke just taken: bytes read with it and not yet
// decoded, or bytes arriving within waitMilliseconds (a wake-up by a signal does not end the
// wait). What came stays for the next reads.
bool MoreInputFollows(int waitMilliseconds);

// Forgets the bytes already read but not yet decoded.
void DiscardPendingKeyBytes();

// Reads and throws away every keystroke already typed, without waiting for more (a sequence
// under way still gets its escape wait). A paste under way is still recognised as one, so its
// rest is dropped when it comes and never taken as keys.
void DiscardWaitingKeys();

// Reads the bytes typed by now, without waiting, into those still to be decoded, and takes every
// byte of `wanted` out of them: gives the first one taken, or 0 when none was typed. The other
// keys stay, in order, for the next reads. For the keys whose meaning changes while they may be
// waiting: Ctrl+C and Ctrl+\, typed as keys, from when the terminal makes them signals.
char TakeTypedAheadByte(const std::string& wanted);

// One byte of standard input when it is a file or a pipe, waiting for it; -1 at its end.
int ReadStandardInputByte();
