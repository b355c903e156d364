// The key decoder on its own: the bytes each terminal sends, the PC's code for each key, and how
// the locale, the terminal's description and bracketed paste change the reading.
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The braces choose the initializer-list constructor, so the string has two characters, NUL and
// then the code. Parentheses would read '\0' as a count of zero and give an empty string. Codes
// above 127, such as 133 for F11, go through the same cast to char wherever they are compared.
std::string Extended(int scanCode) {
  return std::string{'\0', static_cast<char>(scanCode)};
}

// The name goes into failure traces. An empty text means that the key is consumed but gives no
// character. Both strings are std::string because a NUL is a real byte here: Ctrl+2 sends one, and
// each extended code begins with one.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::string text;
};

// Both setups below are initialised from this table, so it has to be defined before them.
const KeySequenceTable NoSequences;
const KeyDecoderSetup Utf8Locale{NoSequences, true};
const KeyDecoderSetup PlainLocale{NoSequences, false};

// Decodes all of bytes as a reader would once nothing more arrives: every key in order.
std::vector<KeyDecoding> DecodeAll(std::string bytes, const KeyDecoderSetup& setup) {
  // The string is taken by value because each decoded key is erased from its front until none is
  // left.
  std::vector<KeyDecoding> keys;
  while (!bytes.empty()) {
    KeyDecoding key = DecodeKeyBytes(bytes, true, setup);
    // A key of zero bytes would repeat this loop for ever, and one longer than the input would
    // mean bytes were read that are not there. Either is recorded as a failure, and the keys found
    // so far are still returned.
    if (key.consumed == 0 || key.consumed > bytes.size()) {
      ADD_FAILURE() << "no progress";
      break;
    }
    keys.push_back(key);
    bytes.erase(0, key.consumed);
  }
  return keys;
}

// What xterm, tmux/screen, rxvt and the Linux console send, and the PC's code for each key.
const std::vector<KeyCase> KeyCases = {
    {"a", "a", "a"},
    {"Enter", "\r", "\r"},
    {"Ctrl+C", "\x03", "\x03"},
    {"Tab", "\t", "\t"},
    {"Backspace", "\x7f", "\b"},
    {"Ctrl+2", std::string(1, '\0'), Extended(3)},
    {"Shift+Tab", "\x1b[Z", Extended(15)},
    {"F1 (xterm)", "\x1bOP", Extended(59)},
    {"F4 (xterm)", "\x1bOS", Extended(62)},
    {"F1 (Linux console)", "\x1b[[A", Extended(59)},
    {"F5 (Linux console)", "\x1b[[E", Extended(63)},
    {"F1 (rxvt)", "\x1b[11~", Extended(59)},
    {"F5", "\x1b[15~", Extended(63)},
    {"F6", "\x1b[17~", Extended(64)},
    {"F10", "\x1b[21~", Extended(68)},
    {"F11", "\x1b[23~", Extended(133)},
    {"F12", "\x1b[24~", Extended(134)},
    {"Shift+F1", "\x1b[1;2P", Extended(84)},
    {"Shift+F1 (old xterm)", "\x1bO2P", Extended(84)},
    {"Shift+F10", "\x1b[21;2~", Extended(93)},
    {"Ctrl+F1", "\x1b[1;5P", Extended(94)},
    {"Ctrl+F10", "\x1b[21;5~", Extended(103)},
    {"Alt+F1", "\x1b[1;3P", Extended(104)},
    {"Alt+F10", "\x1b[21;3~", Extended(113)},
    {"Ctrl+Alt+F3 (Alt first)", "\x1b[1;7R", Extended(106)},
    {"Shift+F11", "\x1b[23;2~", Extended(135)},
    {"Shift+F12", "\x1b[24;2~", Extended(136)},
    {"Ctrl+F11", "\x1b[23;5~", Extended(137)},
    {"Ctrl+F12", "\x1b[24;5~", Extended(138)},
    {"Alt+F11", "\x1b[23;3~", Extended(139)},
    {"Alt+F12", "\x1b[24;3~", Extended(140)},
    {"Home", "\x1b[H", Extended(71)},
    {"Home (application)", "\x1bOH", Extended(71)},
    {"Home (tmux, Linux)", "\x1b[1~", Extended(71)},
    {"Home (rxvt)", "\x1b[7~", Extended(71)},
    {"Up", "\x1b[A", Extended(72)},
    {"Up (application)", "\x1bOA", Extended(72)},
    {"PgUp", "\x1b[5~", Extended(73)},
    {"Left", "\x1b[D", Extended(75)},
    {"Right", "\x1b[C", Extended(77)},
    {"End", "\x1b[F", Extended(79)},
    {"End (tmux, Linux)", "\x1b[4~", Extended(79)},
    {"Down", "\x1b[B", Extended(80)},
    {"PgDn", "\x1b[6~", Extended(81)},
    {"Ins", "\x1b[2~", Extended(82)},
    {"Del", "\x1b[3~", Extended(83)},
    {"Shift+Up is Up", "\x1b[1;2A", Extended(72)},
    {"Ctrl+Left", "\x1b[1;5D", Extended(115)},
    {"Ctrl+Left (rxvt)", "\x1bOd", Extended(115)},
    {"Ctrl+Right", "\x1b[1;5C", Extended(116)},
    {"Ctrl+End", "\x1b[1;5F", Extended(117)},
    {"Ctrl+PgDn", "\x1b[6;5~", Extended(118)},
    {"Ctrl+PgDn (rxvt)", "\x1b[6^", Extended(118)},
    {"Ctrl+Home", "\x1b[1;5H", Extended(119)},
    {"Alt+X", "\x1bx", Extended(45)},
    {"Alt+Shift+X", "\x1bX", Extended(45)},
    {"Alt+Q", "\x1bq", Extended(16)},
    {"Alt+M", "\x1bm", Extended(50)},
    {"Alt+X (CSI u)", "\x1b[120;3u", Extended(45)},
    {"Ctrl+A (modifyOtherKeys)", "\x1b[27;5;97~", "\x01"},
    {"Ctrl+2 (modifyOtherKeys)", "\x1b[27;5;50~", Extended(3)},
    {"Ctrl+2 (CSI u)", "\x1b[50;5u", Extended(3)},
    {"Alt+F1 as ESC ESC sequence", "\x1b\x1bOP", Extended(104)},
    {"e acute (UTF-8)", "\xc3\xa9", "\x82"},
    {"box drawing typed (UTF-8)", "\xe2\x95\x90", "\xcd"},
    {"character outside code page 437 (euro sign)", "\xe2\x82\xac", "?"},
    {"character the code page shows among its control codes (left arrow)", "\xe2\x86\x90", "?"},
    {"Alt+c in default xterm (UTF-8 of the meta character)", "\xc3\xa3", "?"},
    {"character outside the basic plane", "\xf0\x9f\x98\x80", "?"},
};

TEST(KeyDecoder, KeySequencesGiveThePcKeyCodes) {
  // The whole table runs under both setups with one expected text, so no entry may depend on the
  // locale, not even the UTF-8 characters.
  for (const KeyDecoderSetup* setup : {&Utf8Locale, &PlainLocale}) {
    for (const KeyCase& key : KeyCases) {
      SCOPED_TRACE(testing::Message() << key.name << (setup->utf8Locale ? " (UTF-8)" : " (C)"));
      // Complete as it stands: no wait for more bytes.
      EXPECT_EQ(DecodeKeyBytes(key.bytes, false, *setup).consumed, key.bytes.size());
      // Saying that no more bytes will come must not change the reading of a key that is already
      // complete.
      KeyDecoding ended = DecodeKeyBytes(key.bytes, true, *setup);
      EXPECT_EQ(ended.consumed, key.bytes.size());
      EXPECT_EQ(ended.text, key.text);
      // What follows the key is left for the next one.
      KeyDecoding followed = DecodeKeyBytes(key.bytes + "z", false, *setup);
      // With "z" added, Up is the four bytes ESC [ A z, and 3 must be consumed. A decoder that
      // took everything it was given would pass the checks above but fail here.
      EXPECT_EQ(followed.consumed, key.bytes.size());
      EXPECT_EQ(followed.text, key.text);
    }
  }
}

// Keys the program has no code for are consumed whole: nothing of them leaks out as characters.
const std::vector<KeyCase> KeysWithoutCode = {
    {"Alt+1",
     "\x1b"
     "1",
     ""},
    {"Ctrl+PgUp", "\x1b[5;5~", ""},
    {"Ctrl+Up", "\x1b[1;5A", ""},
    {"Alt+Left", "\x1b[1;3D", ""},
    {"keypad 5", "\x1b[E", ""},
    {"unknown CSI", "\x1b[99~", ""},
    {"bracketed paste start", "\x1b[200~", ""},
    {"private CSI", "\x1b[?1;2c", ""},
    {"F13", "\x1b[25~", ""},
};

TEST(KeyDecoder, KeysWithoutCodeAreConsumedWholeAndGiveNothing) {
  for (const KeyCase& key : KeysWithoutCode) {
    SCOPED_TRACE(key.name);
    // The added "z" shows where the decoder stopped. If it gave up early in ESC [ 5 ; 5 ~, the
    // leftover bytes would come out as further keys before the "z".
    std::vector<KeyDecoding> keys = DecodeAll(key.bytes + "z", Utf8Locale);
    // This has to be an ASSERT, since the lines below index both elements.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].text, "");
    EXPECT_EQ(keys[1].text, "z");  // the next key comes through untouched
  }
}

// ESC followed at once by more bytes is what a terminal sends for Alt with a key, and also for
// ESC typed just ahead of a key: the decoder says which keys came that way.
TEST(KeyDecoder, EscapePrefixedFormsAreMarked) {
  struct FormCase {
    const char* name;
    std::string bytes;
    std::string text;
    KeyForm form;
  };
  // The same key can appear in both forms: ESC x is marked, while Alt+X as CSI u names its
  // modifier inside the sequence and stays Plain. Some literals are split in two because a hex
  // escape takes every hex digit after it, so "\x1b1" would not be ESC and then 1.
  const FormCase cases[] = {
      {"ESC then q", "\x1bq", Extended(16), KeyForm::EscapePrefixed},
      {"ESC then Enter", "\x1b\r", "", KeyForm::EscapePrefixed},
      {"ESC then 1",
       "\x1b"
       "1",
       "", KeyForm::EscapePrefixed},
      {"ESC then e acute", "\x1b\xc3\xa9", "", KeyForm::EscapePrefixed},
      {"ESC then F1", "\x1b\x1bOP", Extended(104), KeyForm::EscapePrefixed},
      {"ESC then O (Alt+O)", "\x1bO", Extended(24), KeyForm::EscapePrefixed},
      {"ESC then [ (Alt+[)", "\x1b[", "", KeyForm::EscapePrefixed},
      {"ESC alone", "\x1b", "\x1b", KeyForm::Plain},
      {"Alt+X as CSI u", "\x1b[120;3u", Extended(45), KeyForm::Plain},
      {"Alt+X as modifyOtherKeys", "\x1b[27;3;120~", Extended(45), KeyForm::Plain},
      {"F1", "\x1bOP", Extended(59), KeyForm::Plain},
      {"Up", "\x1b[A", Extended(72), KeyForm::Plain},
      {"a letter", "x", "x", KeyForm::Plain},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is declared ended because ESC, ESC O and ESC [ could each still grow into a longer
    // sequence. Without that they would consume nothing and have no form to check.
    KeyDecoding key = DecodeKeyBytes(c.bytes, true, Utf8Locale);
    EXPECT_EQ(key.consumed, c.bytes.size());
    EXPECT_EQ(key.text, c.text);
    EXPECT_EQ(key.form, c.form);
  }
  // Two ESCs are two presses of Escape, neither marked.
  std::vector<KeyDecoding> keys = DecodeAll("\x1b\x1b", Utf8Locale);
  // The count is checked first, since the loop below would pass without testing anything on an
  // empty list.
  ASSERT_EQ(keys.size(), 2u);
  for (const KeyDecoding& key : keys) {
    EXPECT_EQ(key.text, "\x1b");
    EXPECT_EQ(key.form, KeyForm::Plain);
  }
}

// One keypress is one key: a well-formed UTF-8 character is read whole in every locale, and a
// byte above 7Fh that starts none is one key of its own.
TEST(KeyDecoder, HighBytesByLocale) {
  // Each list holds one string per keypress, so its length matters as well. An empty string is a
  // key that was consumed without giving a character.
  struct LocaleCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> utf8Keys;
    std::vector<std::string> plainKeys;
  };
  // In the UTF-8 locale a stray high byte is read as Alt with the byte less 80h: E1h gives 61h,
  // the letter a, hence code 30. B1h gives the digit 1, which has no code and so an empty text. In
  // the plain locale the stray byte is itself the text.
  const LocaleCase cases[] = {
      {"e acute as UTF-8", "\xc3\xa9", {"\x82"}, {"\x82"}},
      {"pound sign as UTF-8", "\xc2\xa3", {"\x9c"}, {"\x9c"}},
      {"euro sign as UTF-8", "\xe2\x82\xac", {"?"}, {"?"}},
      {"8-bit meta a", "\xe1", {Extended(30)}, {"\xe1"}},
      {"8-bit meta 1", "\xb1", {""}, {"\xb1"}},
      {"Latin-1 e acute, then a",
       "\xe9"
       "a",
       {Extended(23), "a"},  // 8-bit meta i
       {"\xe9", "a"}},
      {"overlong slash", "\xc0\xaf", {"", ""}, {"\xc0", "\xaf"}},
      {"surrogate half", "\xed\xa0\x80", {Extended(50), "", ""}, {"\xed", "\xa0", "\x80"}},
      {"lead byte then a letter",
       "\xc3"
       "a",
       {Extended(46), "a"},  // 8-bit meta C
       {"\xc3", "a"}},
  };
  for (const LocaleCase& c : cases) {
    for (bool utf8 : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (utf8 ? " (UTF-8)" : " (C)"));
      std::vector<std::string> texts;
      for (const KeyDecoding& key : DecodeAll(c.bytes, utf8 ? Utf8Locale : PlainLocale))
        texts.push_back(key.text);
      // Comparing whole lists checks the number of keys, their order and their texts at once.
      EXPECT_EQ(texts, utf8 ? c.utf8Keys : c.plainKeys);
    }
  }
}

TEST(KeyDecoder, UnfinishedUtf8WaitsOnlyInAUtf8Locale) {
  // C3h opens a two-byte character and E2h a three-byte one, so both inputs are one byte short.
  // Zero consumed tells the caller to keep the bytes and ask again with more.
  EXPECT_EQ(DecodeKeyBytes("\xc3", false, Utf8Locale).consumed, 0u);
  EXPECT_EQ(DecodeKeyBytes("\xe2\x82", false, Utf8Locale).consumed, 0u);
  // In the plain locale a lone C3h is a key at once, although C3h A9h is read as one character
  // when both bytes are already there.
  KeyDecoding plain = DecodeKeyBytes("\xc3", false, PlainLocale);
  EXPECT_EQ(plain.consumed, 1u);
  EXPECT_EQ(plain.text, "\xc3");
}

TEST(KeyDecoder, UnfinishedSequencesWaitThenGoWhole) {
  for (std::string bytes :
       {"\x1b", "\x1b[", "\x1b[1;5", "\x1bO", "\x1b\x1b[", "\x1b[[", "\x1b[200"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_EQ(DecodeKeyBytes(bytes, false, Utf8Locale).consumed, 0u);
    // Once the wait is over the whole fragment goes as one key. Dropping only the ESC [ of ESC
    // [1;5 would leave "1;5" to be read as typed characters.
    EXPECT_EQ(DecodeKeyBytes(bytes, true, Utf8Locale).consumed, bytes.size());
  }
}

TEST(KeyDecoder, TerminalDescriptionSequencesComeFirst) {
  // The first entry goes one byte beyond ESC [[Z, so the decoder must not settle for the shorter
  // reading. The second gives the usual Up sequence another code, 80 in place of 72.
  const KeySequenceTable described = {{"\x1b[[Z9", Extended(60)}, {"\x1b[A", Extended(80)}};
  const KeyDecoderSetup setup{described, true};
  EXPECT_EQ(DecodeKeyBytes("\x1b[[Z9", false, setup).text, Extended(60));
  EXPECT_EQ(DecodeKeyBytes("\x1b[A", false, setup).text, Extended(80));
  // Its prefix waits for the rest; the built-in forms still work.
  EXPECT_EQ(DecodeKeyBytes("\x1b[[Z", false, setup).consumed, 0u);
  EXPECT_EQ(DecodeKeyBytes("\x1b[B", false, setup).text, Extended(80));
  // Without the table the same bytes give no text, so the 60 above can only have come from the
  // description.
  EXPECT_EQ(DecodeKeyBytes("\x1b[[Z9", false, Utf8Locale).text, "");
}

TEST(KeyDecoder, BracketedPasteStartIsMarkedAndItsTextSkipped) {
  // The start mark ESC [200~ is 6 bytes long. "hello" stays in the input, to be passed over by
  // SkipPastedText rather than decoded as keys.
  KeyDecoding start = DecodeKeyBytes("\x1b[200~hello", false, Utf8Locale);
  EXPECT_EQ(start.consumed, 6u);
  EXPECT_EQ(start.text, "");
  EXPECT_EQ(start.form, KeyForm::PasteStart);
  // Not a paste start: other numbers, modifiers, a private prefix.
  for (std::string bytes : {"\x1b[201~", "\x1b[200;2~", "\x1b[?200~", "\x1b[2000~"})
    EXPECT_EQ(DecodeKeyBytes(bytes, true, Utf8Locale).form, KeyForm::Plain) << bytes.substr(1);

  // The two results are separate: when ended is false, consumed may still be less than the input,
  // and the bytes kept back may be the beginning of the end mark.
  struct PasteCase {
    const char* name;
    std::string bytes;
    std::size_t consumed;
    bool ended;
  };
  // The end mark ESC [201~ has 6 bytes, so "abc" with its mark consumes 3 + 6 = 9 and leaves the
  // x. In "abc", ESC [20 the last 4 of 7 bytes are kept, since they may yet become the mark. ESC
  // [202~ can no longer become it, so all 9 bytes are skipped.
  const PasteCase cases[] = {
      {"text and its end, then a key", "abc\x1b[201~x", 9, true},
      {"text only", "abc", 3, false},
      {"an ESC inside the text", "a\x1bqb\x1b[201~", 10, true},
      {"the end mark split after ESC [", "abc\x1b[", 3, false},
      {"the end mark split after 20", "abc\x1b[20", 3, false},
      {"something like the end mark", "abc\x1b[202~", 9, false},
      {"nothing", "", 0, false},
  };
  for (const PasteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A caller has to offer the bytes left over again, joined with the next ones, or an end mark
    // split between two reads would not be found.
    PasteScan scan = SkipPastedText(c.bytes);
    EXPECT_EQ(scan.consumed, c.consumed);
    EXPECT_EQ(scan.ended, c.ended);
  }
}

}  // namespace
