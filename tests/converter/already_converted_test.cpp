#include "converter/already_converted.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "console/record_files.h"
#include "console/run_interruption.h"
#include "converter/classify_named_file.h"
#include "converter/convert_file.h"
#include "converter/convert_named_file.h"
#include "platform/signals.h"
#include "support/old_layout.h"
#include "support/open_record_file.h"
#include "support/test_files.h"
#include "support/test_seed.h"

namespace {

class AlreadyConverted : public InTempDirectory {
 protected:
  void TearDown() override {
    CloseAllFiles();
    InTempDirectory::TearDown();
  }

  // Classifies bytes written as a data file, and checks that classifying only read the file.
  DataFileLayout LayoutOf(const std::string& bytes) {
    WriteWholeFile("CASE.LGD", bytes);
    DataFileLayout layout = ClassifyDataFile("CASE.LGD").layout;
    EXPECT_TRUE(ReadWholeFile("CASE.LGD") == bytes) << "the file is only read";
    return layout;
  }
};

const char* Name(DataFileLayout layout) {
  switch (layout) {
    case DataFileLayout::OldLayout:
      return "old layout";
    case DataFileLayout::NewLayout:
      return "new layout";
    case DataFileLayout::NewLayoutTornEnd:
      return "new layout, torn end";
    case DataFileLayout::NewLayoutOldAppended:
      return "new layout, old records appended";
    case DataFileLayout::Doubtful:
      return "doubtful";
  }
  return "?";
}

// The forms of date text logbooks use; a logbook writes all its dates in one of them.
enum class DateForm { Slashes, Dashes, Dots, FourDigitYear };
constexpr DateForm DateForms[] = {DateForm::Slashes, DateForm::Dashes, DateForm::Dots,
                                  DateForm::FourDigitYear};

std::string DateText(DateForm form, int month, int day, int year) {
  char text[16];
  const char* format = "%02d%c%02d%c%02d";
  char separator = form == DateForm::Slashes ? '/' : form == DateForm::Dashes ? '-' : '.';
  if (form == DateForm::FourDigitYear) {
    std::snprintf(text, sizeof text, "%02d%02d%04d", month, day, year);
  } else {
    std::snprintf(text, sizeof text, format, month, separator, day, separator, year % 100);
  }
  return text;
}

// A valid date text in the given form, 1980 to 2024 (two-digit years read as 19YY).
std::string RealisticDateText(std::mt19937& random, DateForm form) {
  int year = std::uniform_int_distribution<int>(
      1980, form == DateForm::FourDigitYear ? 2024 : 1999)(random);
  int month = std::uniform_int_distribution<int>(1, 12)(random);
  int day = std::uniform_int_distribution<int>(1, 28)(random);
  return DateText(form, month, day, year);
}

// A text field: a word of capital letters, digits and a few signs, padded on the right.
void FillField(char* field, std::size_t width, char padding, std::mt19937& random) {
  static const char characters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,/-";
  std::size_t used = std::uniform_int_distribution<std::size_t>(0, width)(random);
  for (std::size_t i = 0; i < width; ++i) {
    field[i] = i < used ? characters[random() % (sizeof characters - 1)] : padding;
  }
}

struct RealisticOptions {
  char padding = ' ';      // NUL-padded text fields are realistic too
  bool validDates = true;  // false: every date in a form the date rule does not read
  DateForm form = DateForm::Dashes;
};

// Old records as a logbook holds them. Field 1 starts with two capital letters: read as a day
// number those are 16705 or more (2025 and later), so no record's first bytes can happen to
// spell the previous record's day number (that chance agreement has its own test below).
std::string RealisticOldLayoutBytes(std::size_t records, std::mt19937& random,
                                    RealisticOptions options = {}) {
  std::string bytes(records * OldRecordBytes, ' ');
  for (std::size_t r = 0; r < records; ++r) {
    char* record = bytes.data() + r * OldRecordBytes;
    std::size_t at = 16;
    for (std::size_t width : {5, 8, 3, 3, 12, 1, 1, 15, 2, 6, 45}) {  // fields 3 to 13
      FillField(record + at, width, options.padding, random);
      at += width;
    }
    for (std::size_t i = 0; i < 8; ++i) {
      record[i] = i < 2 ? static_cast<char>('A' + random() % 26) : options.padding;
    }
    std::string date = options.validDates ? RealisticDateText(random, options.form) : "31.12.99";
    bytes.replace(r * OldRecordBytes + 8, 8, date);
  }
  return bytes;
}

// Spoils every chance agreement of a file of up to two whole 164-byte records (and of the lone
// record cut short): random bytes spell a record's day number about once in 65536, and then
// that is the file's evidence of the new layout (tested below).
void SpoilChanceAgreements(std::string& bytes) {
  if (bytes.size() >= 3 * NewRecordBytes) return;
  for (std::size_t at = 0; at + 119 <= bytes.size() && at < 2 * NewRecordBytes;
       at += NewRecordBytes) {
    auto day = static_cast<std::uint16_t>(ReferenceDayNumber(bytes.substr(at + 8, 8)));
    if (static_cast<unsigned char>(bytes[at + 117]) == (day & 0xFF)) bytes[at + 117] ^= 0x01;
  }
}

// A file of exactly one or two whole 164-byte records is old only on the evidence of its old
// records' dates; these lengths are weighed in their own test below.
bool OneOrTwoWholeRecords(std::size_t length) {
  return length == NewRecordBytes || length == 2 * NewRecordBytes;
}

// One old record and 47 to 58 bytes of the next: as long as one 164-byte record and up to 11
// bytes, and converted to one record, the bytes after 117 dropped.
bool OneRecordAndAStart(std::size_t length) {
  return length >= NewRecordBytes && length < 2 * OldRecordBytes - 58;
}

// Old files of every length class must be converted, never skipped: lengths around each whole
// number of records in either layout, pieces of the old record that the record rule drops or
// keeps, and long files past the first block.
TEST_F(AlreadyConverted, OldFilesOfEveryLengthClassAreOld) {
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  // Random bytes (sample date texts in about half the date fields), every length up to ten new
  // records, then many files of one or two whole new records and a piece.
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 10 * NewRecordBytes + 163; ++length) {
    lengths.push_back(length);
  }
  std::uniform_int_distribution<std::size_t> oneOrTwo(NewRecordBytes, 3 * NewRecordBytes - 1);
  for (int i = 0; i < 3000; ++i) lengths.push_back(oneOrTwo(random));
  for (std::size_t length : lengths) {
    std::string bytes = RandomOldLayoutBytes(length, random);
    SpoilChanceAgreements(bytes);
    // One record and the start of the next are left alone: a conversion would drop the bytes
    // after 117, which may be a converted record's day number and added text.
    DataFileLayout expected =
        OneRecordAndAStart(length) ? DataFileLayout::Doubtful : DataFileLayout::OldLayout;
    if (OneOrTwoWholeRecords(length)) {
      // No date where the second record holds it: nothing tells it from a converted file.
      bytes.replace(OldRecordBytes + 8, 8, "13-01-90");
      expected = DataFileLayout::Doubtful;
    }
    DataFileLayout layout = LayoutOf(bytes);
    EXPECT_EQ(layout, expected) << "random, " << length << " bytes: " << Name(layout) << ", seed "
                                << seed;
  }
  const RealisticOptions kinds[] = {{' ', true}, {'\0', true}, {' ', false}, {'\0', false}};
  for (RealisticOptions kind : kinds) {
    for (std::size_t records :
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 40, 164, 2048, 2803, 2804, 5000}) {
      // A trailing piece of the old record: none, dropped by the record rule, or kept.
      for (std::size_t piece : {0, 1, 16, 47, 58, 59, 94, 116}) {
        kind.form = DateForms[random() % std::size(DateForms)];
        std::string bytes = RealisticOldLayoutBytes(records + 1, random, kind);
        bytes.resize(records * OldRecordBytes + piece);
        // Without dates, one or two whole records are too few to tell; nor is one record and
        // the start of the next, whose bytes after 117 a conversion drops.
        DataFileLayout expected = (OneOrTwoWholeRecords(bytes.size()) && !kind.validDates) ||
                                          OneRecordAndAStart(bytes.size())
                                      ? DataFileLayout::Doubtful
                                      : DataFileLayout::OldLayout;
        DataFileLayout layout = LayoutOf(bytes);
        EXPECT_EQ(layout, expected)
            << records << " realistic records + " << piece << " bytes, padding "
            << int(kind.padding) << (kind.validDates ? "" : ", no valid date") << ": "
            << Name(layout) << ", seed " << seed;
      }
    }
  }
  const struct {
    const char* what;
    std::string bytes;
    DataFileLayout layout;
  } uniform[] = {
      {"blanks", std::string(164 * 50, ' '), DataFileLayout::OldLayout},
      {"zero bytes", std::string(164 * 50, '\0'), DataFileLayout::OldLayout},
      {"one record of blanks, 164 bytes", std::string(164, ' '), DataFileLayout::Doubtful},
      {"zero bytes, 328", std::string(328, '\0'), DataFileLayout::Doubtful},
      {"zero bytes, 200", std::string(200, '\0'), DataFileLayout::OldLayout},
      {"0x80 bytes", std::string(117 * 30, '\x80'), DataFileLayout::OldLayout},
  };
  for (const auto& c : uniform) {
    DataFileLayout layout = LayoutOf(c.bytes);
    EXPECT_EQ(layout, c.layout) << c.what << ": " << Name(layout);
  }
}

// One old record followed by a record whose first two bytes happen to spell the first record's
// day number: the one piece that an old file can show by chance. Never taken for new; doubtful
// while the file has only one or two whole 164-byte records and fewer than three old records
// after the first dated as it is, old from then on.
TEST_F(AlreadyConverted, AChanceAgreementInAnOldFileIsNotTakenForNew) {
  std::mt19937 random(3);
  const struct {
    std::size_t records;
    DataFileLayout layout;
  } cases[] = {
      {2, DataFileLayout::Doubtful},     {3, DataFileLayout::Doubtful},
      {4, DataFileLayout::OldLayout},    {5, DataFileLayout::OldLayout},
      {6, DataFileLayout::OldLayout},    {300, DataFileLayout::OldLayout},
      {3000, DataFileLayout::OldLayout},
  };
  for (const auto& c : cases) {
    std::string bytes = RealisticOldLayoutBytes(c.records, random);
    auto day = static_cast<std::uint16_t>(ReferenceDayNumber(bytes.substr(8, 8)));
    bytes[117] = static_cast<char>(day & 0xFF);
    bytes[118] = static_cast<char>(day >> 8);
    DataFileLayout layout = LayoutOf(bytes);
    EXPECT_EQ(layout, c.layout) << c.records << " records: " << Name(layout);
  }
}

// Converted files, as the converter and later the logbook program leave them.
TEST_F(AlreadyConverted, ConvertedFilesAreNewEvenWithStaleRecordsOrATornEnd) {
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  auto converted = [&random](std::size_t records, RealisticOptions options = {}) {
    return ReferenceConversion(RealisticOldLayoutBytes(records, random, options));
  };
  // Gives the records from `from` on (counted from 0) a day number that is not their date's.
  auto stale = [](std::string bytes, std::size_t from, std::size_t count) {
    for (std::size_t r = from; r < from + count; ++r) bytes[r * NewRecordBytes + 117] ^= 0x01;
    return bytes;
  };
  // Puts a date where the second and third records of the new layout hold their dates.
  auto DatedAt = [](std::string bytes, const std::string& date) {
    for (std::size_t r = 1; r <= 2; ++r) bytes.replace(r * NewRecordBytes + 8, 8, date);
    return bytes;
  };
  auto addedText = [](std::string bytes) {
    bytes.replace(119, 9, "QSL SENT ");
    return bytes;
  };
  const std::string hundred = converted(100);
  const struct {
    const char* what;
    std::string bytes;
    DataFileLayout layout;
  } cases[] = {
      {"1 record", converted(1), DataFileLayout::NewLayout},
      {"2 records", converted(2), DataFileLayout::NewLayout},
      {"3 records", converted(3), DataFileLayout::NewLayout},
      {"117 records (19188 bytes, a whole number of old records too)", converted(117),
       DataFileLayout::NewLayout},
      {"2048 records", converted(2048), DataFileLayout::NewLayout},
      {"5000 records", converted(5000), DataFileLayout::NewLayout},
      {"no valid date, 1 record", converted(1, {' ', false}), DataFileLayout::NewLayout},
      {"no valid date, 60 records", converted(60, {'\0', false}), DataFileLayout::NewLayout},
      {"1 stale record of 100", stale(hundred, 40, 1), DataFileLayout::NewLayout},
      {"25 stale records of 100", stale(hundred, 0, 25), DataFileLayout::NewLayout},
      {"1 stale record of 4 (the last)", stale(converted(4), 3, 1), DataFileLayout::NewLayout},
      {"stale records past the first block", stale(converted(5000), 2048, 900),
       DataFileLayout::NewLayout},
      {"added text written in some records", addedText(converted(10)), DataFileLayout::NewLayout},
      {"torn end, 1 byte", converted(5) + "x", DataFileLayout::NewLayoutTornEnd},
      {"torn end, 163 bytes", converted(5) + converted(1).substr(0, 163),
       DataFileLayout::NewLayoutTornEnd},
      {"1 record and a torn one", converted(2).substr(0, 200), DataFileLayout::NewLayoutTornEnd},
      // The lone record of a converted file, cut short after its day number or in its added
      // text: old records would lose up to 46 bytes of that text to a second conversion.
      {"the one record torn to 119 bytes", converted(1).substr(0, 119),
       DataFileLayout::NewLayoutTornEnd},
      {"the one record torn to 140 bytes", converted(1).substr(0, 140),
       DataFileLayout::NewLayoutTornEnd},
      {"the one record torn to 163 bytes", addedText(converted(1)).substr(0, 163),
       DataFileLayout::NewLayoutTornEnd},
      {"the one record, no valid date, torn to 150 bytes",
       converted(1, {'\0', false}).substr(0, 150), DataFileLayout::NewLayoutTornEnd},
      // Torn inside the day number, nothing tells it from an old record and a piece.
      {"the one record torn to 118 bytes", converted(1).substr(0, 118), DataFileLayout::OldLayout},
      {"the one record torn to 140 bytes, its day number stale",
       stale(converted(1), 0, 1).substr(0, 140), DataFileLayout::OldLayout},
      {"1 stale of 20 and a torn end", stale(converted(20), 7, 1) + std::string(30, '\0'),
       DataFileLayout::NewLayoutTornEnd},
      {"3 old records appended by an old program", hundred + RealisticOldLayoutBytes(3, random),
       DataFileLayout::NewLayoutOldAppended},
      {"26 stale records of 100", stale(hundred, 0, 26), DataFileLayout::Doubtful},
      {"75 stale records of 100", stale(hundred, 25, 75), DataFileLayout::Doubtful},
      {"1 stale record of 2", stale(converted(2), 0, 1), DataFileLayout::Doubtful},
      // More records holding their day numbers than an old file shows by chance, or dates in
      // the first record's form where the new layout holds them: never converted again.
      {"76 stale records of 100", stale(hundred, 0, 76), DataFileLayout::Doubtful},
      {"76 stale records of 100, no valid date", stale(converted(100, {' ', false}), 0, 76),
       DataFileLayout::Doubtful},
      {"every record of 9000 stale", stale(converted(9000), 0, 9000), DataFileLayout::Doubtful},
      {"98 stale records of 100", stale(hundred, 1, 98), DataFileLayout::Doubtful},
      {"every record of 100 stale", stale(hundred, 0, 100), DataFileLayout::Doubtful},
      {"2 stale records of 3", stale(converted(3), 1, 2), DataFileLayout::Doubtful},
      {"3 stale records of 3", stale(converted(3), 0, 3), DataFileLayout::Doubtful},
      {"2 stale records of 3, a piece after them", stale(converted(3), 0, 2) + "QSL",
       DataFileLayout::Doubtful},
      {"4 stale records of 5", stale(converted(5), 1, 4), DataFileLayout::Doubtful},
      {"the whole first block stale", stale(converted(5000), 0, 2048), DataFileLayout::Doubtful},
      {"the whole first block stale, then five times as many records",
       stale(converted(6 * 2048), 0, 2048), DataFileLayout::NewLayout},
      {"all but one of 5000 stale", stale(converted(5000), 1, 4999), DataFileLayout::Doubtful},
      // Dates where new records hold them count only in the first record's form, as a
      // logbook writes them all: an old file may hold a date elsewhere in its fields.
      {"5 old records, dates in the first one's form at bytes 172 and 336",
       DatedAt(RealisticOldLayoutBytes(5, random), "01-02-99"), DataFileLayout::Doubtful},
      {"5 old records, dates in another form at bytes 172 and 336",
       DatedAt(RealisticOldLayoutBytes(5, random), "01/02/99"), DataFileLayout::OldLayout},
      // Stale and without a date that reads, nothing tells the file from an old one.
      {"2 stale records of 3, no valid date", stale(converted(3, {' ', false}), 1, 2),
       DataFileLayout::OldLayout},
  };
  for (const auto& c : cases) {
    DataFileLayout layout = LayoutOf(c.bytes);
    EXPECT_EQ(layout, c.layout) << c.what << ": " << Name(layout) << ", seed " << seed;
  }
}

// Files of one or two whole 164-byte records hold too few records to count; their bytes are
// weighed. Evidence of the new layout: a record holding the day number of its date, whatever its
// added text holds. Evidence of the old one: the date of an old file's next record, written as
// its first record's date, at bytes 125-132 (and 242-249), where a converted file holds added
// text. Where neither or both speak, the file is left alone.
namespace short_files {

const std::string FirstDate = "12-31-99";  // day 7305, bytes 89h 1Ch: no byte value twice
const std::string Field1 = "DL1ABC  ";

std::string OldRecord(const std::string& field1, const std::string& date) {
  std::string record = field1 + date + "1432 14.074  FT8-10-20 599 599   DL  JO62  ";
  record.resize(OldRecordBytes, ' ');
  return record;
}

// A converted file of the given old records, the added text of each record replaced.
std::string Converted(const std::vector<std::string>& oldRecords, const std::string& addedText) {
  std::string old;
  for (const std::string& record : oldRecords) old += record;
  std::string converted = ReferenceConversion(old);
  for (std::size_t at = 0; at < converted.size(); at += NewRecordBytes) {
    converted.replace(at + 119, 45, addedText.substr(0, 45));
  }
  return converted;
}

// The record's day number replaced by that of another date, as left by an edit of the date text
// that did not set it again.
std::string Stale(std::string converted, std::size_t record) {
  auto day = static_cast<std::uint16_t>(ReferenceDayNumber("03-15-87"));
  converted[record * NewRecordBytes + 117] = static_cast<char>(day & 0xFF);
  converted[record * NewRecordBytes + 118] = static_cast<char>(day >> 8);
  return converted;
}

std::string Padded(std::string text) {
  text.resize(45, ' ');
  return text;
}

// A genuine old file of one record and the first 47 bytes of the next (164 bytes), or of two
// and 94 bytes of the third (328 bytes): records after the first begin with field1 and date.
std::string OldFile(std::size_t wholeRecords, const std::string& field1, const std::string& date) {
  std::string bytes = OldRecord(Field1, FirstDate);
  for (std::size_t r = 1; r <= wholeRecords; ++r) bytes += OldRecord(field1, date);
  bytes.resize(wholeRecords * NewRecordBytes);
  return bytes;
}

// A genuine old file of `length` bytes, its records after the first made as OldFile makes them.
std::string OldFileOfLength(std::size_t length, const std::string& field1,
                            const std::string& date) {
  std::string bytes = OldRecord(Field1, FirstDate);
  while (bytes.size() < length) bytes += OldRecord(field1, date);
  bytes.resize(length);
  return bytes;
}

}  // namespace short_files

TEST_F(AlreadyConverted, OneAndTwoRecordFilesAreWeighedByTheirBytes) {
  using namespace short_files;
  const std::string record = OldRecord(Field1, FirstDate);
  const std::string second = OldRecord("PA3XYZ  ", "01-02-00");
  struct Case {
    std::string what;
    std::string bytes;
    DataFileLayout layout;
    Doubt doubt = Doubt::SomeRecordsLookNew;
  };
  std::vector<Case> cases;
  const auto add = [&cases](std::string what, std::string bytes, DataFileLayout layout,
                            Doubt doubt = Doubt::SomeRecordsLookNew) {
    cases.push_back({std::move(what), std::move(bytes), layout, doubt});
  };
  const DataFileLayout New = DataFileLayout::NewLayout;
  const DataFileLayout Old = DataFileLayout::OldLayout;
  const DataFileLayout Unclear = DataFileLayout::Doubtful;

  // Converted files whose added text holds every byte value: all of it, or one byte in words.
  for (int value = 0; value < 256; ++value) {
    const std::string all(45, static_cast<char>(value));
    std::string words = Padded("QSL RECEIVED VIA BUREAU");
    words[static_cast<std::size_t>(value) % 45] = static_cast<char>(value);
    const std::string of = " (byte " + std::to_string(value) + ")";
    for (const std::string& text : {all, words}) {
      const std::string kind = text == all ? "added text all of one byte" : "a byte in words";
      add("1 record, " + kind + of, Converted({record}, text), New);
      add("2 records, " + kind + of, Converted({record, second}, text), New);
      add("1 record, day number stale, " + kind + of, Stale(Converted({record}, text), 0), Unclear,
          Doubt::TooShortToTell);
      add("2 records, both stale, " + kind + of,
          Stale(Stale(Converted({record, second}, text), 0), 1), Unclear, Doubt::TooShortToTell);
      add("2 records, the first stale, " + kind + of, Stale(Converted({record, second}, text), 0),
          Unclear);
      add("2 records, the second stale, " + kind + of, Stale(Converted({record, second}, text), 1),
          Unclear);
    }
  }

  // Genuine old files: the records after the first begin with every kind of field 1 and every
  // form of date text the first one has.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"a call sign", "PA3XYZ  "},
      {"blanks", "        "},
      {"zero bytes", std::string(8, '\0')},
      {"digits", "00012345"},
      {"a time", "14:32   "},
      {"code page 437", "\x8E\x99\x9A\xE1\xF8   "},
      {"control bytes", "\t\r\n\x1B\x01\x7F  "},
  };
  const std::size_t namedFields = fields.size();
  for (int value = 0; value < 256; ++value) {
    fields.push_back({"byte " + std::to_string(value), std::string(8, static_cast<char>(value))});
  }
  const struct {
    const char* form;
    std::string first;
    std::string next;
  } forms[] = {
      {"MM-DD-YY", "12-31-99", "01-01-00"},
      {"MM/DD/YY", "12/31/99", "01/01/00"},
      {"MM.DD.YY", "12.31.99", "01.01.00"},
      {"MMDDYYYY", "12311999", "01012000"},
  };
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const auto& [kind, field1] = fields[f];
    ASSERT_EQ(field1.size(), 8u) << kind;
    // Every byte value in one form of date; the named kinds in every form.
    // One record and 47 to 58 bytes are left alone: a conversion would drop those bytes, which
    // in a converted file with a stale day number are its day number and added text. From 176
    // bytes on, the piece is kept as a record.
    const struct {
      std::size_t length;
      DataFileLayout layout;
    } lengths[] = {{164, Unclear}, {175, Unclear}, {176, Old}, {328, Old}, {421, Old}};
    for (const auto& form : f < namedFields ? std::span(forms) : std::span(forms).first(1)) {
      for (const auto& [length, layout] : lengths) {
        std::string bytes = OldFileOfLength(length, field1, form.next);
        bytes.replace(8, 8, form.first);
        add(std::to_string(length) + " bytes of old records, " + kind + ", " + form.form, bytes,
            layout, Doubt::BothLayoutsFit);
      }
    }
    // No date, or one in another form: nothing tells such a file from a converted one.
    for (const std::string& date : {std::string("        "), std::string(8, '\0'),
                                    std::string("13-01-90"), std::string("01/01/00")}) {
      for (std::size_t whole : {1, 2}) {
        add(std::to_string(whole) + " old records and a piece, " + kind + ", date '" + date + "'",
            OldFile(whole, field1, date), Unclear, Doubt::TooShortToTell);
      }
    }
  }
  // The form of a date, byte by byte: every byte value at a digit of the second record's date,
  // and at one of its separators. Old only where the date is still one in the first one's form.
  for (int value = 0; value < 256; ++value) {
    const char byte = static_cast<char>(value);
    std::string digit = "01-01-00";
    digit[1] = byte;
    add("328 bytes of old records, byte " + std::to_string(value) +
            " at a digit of the second date",
        OldFile(2, "PA3XYZ  ", digit), value >= '1' && value <= '9' ? Old : Unclear,
        Doubt::TooShortToTell);
    std::string separator = "01-01-00";
    separator[2] = byte;
    add("328 bytes of old records, byte " + std::to_string(value) + " at a separator of it",
        OldFile(2, "PA3XYZ  ", separator), byte == '-' ? Old : Unclear, Doubt::TooShortToTell);
  }

  // An old file whose second record begins with the day number of the first one's date.
  const std::string spelled = std::string("\x89\x1C", 2) + "ABCDEF";
  add("1 old record and a piece, spelling its day number", OldFile(1, spelled, "01-01-00"), Unclear,
      Doubt::BothLayoutsFit);
  add("2 old records and a piece, the second spelling its day number",
      OldFile(2, spelled, "01-01-00"), Unclear);

  // A date where an old file's second record holds its date text, in a converted file's added
  // text (bytes 6-13 of it): with a current day number, either layout fits; with a stale one and
  // the date in the record's form, nothing tells the file from an old one, and it is converted.
  const std::string dated = Padded("RCVD: 01-05-00 VIA BUREAU");
  add("1 record, a date in its added text", Converted({record}, dated), Unclear,
      Doubt::BothLayoutsFit);
  add("2 records, a date in their added text", Converted({record, second}, dated), New);
  add("1 record, stale, a date in another form in its added text",
      Stale(Converted({record}, Padded("RCVD: 01/05/00")), 0), Unclear, Doubt::TooShortToTell);
  add("1 record, stale, a date in its form in its added text", Stale(Converted({record}, dated), 0),
      Unclear, Doubt::BothLayoutsFit);

  // A piece after the whole records, none of them holding its day number: never old where a
  // new record's date lies in the piece, nor where one record's added text would be dropped
  // (up to 175 bytes).
  const std::string plain = Padded("QSL RECEIVED VIA BUREAU");
  const std::string torn = Converted({second}, plain);
  for (std::size_t piece : {1, 11, 16, 47, 118, 163}) {
    const std::string of = ", a piece of " + std::to_string(piece) + " bytes";
    add("1 record, stale" + of, Stale(Converted({record}, plain), 0) + torn.substr(0, piece),
        Unclear, Doubt::TooShortToTell);
    add("2 records, both stale" + of,
        Stale(Stale(Converted({record, second}, plain), 0), 1) + torn.substr(0, piece), Unclear,
        Doubt::TooShortToTell);
    // With a date in its form in its added text and a dated new record in the piece (up to 257
    // bytes, where no old record's date lies past it): both fit.
    if (piece == 16 || piece == 47) {
      add("1 record, stale, a date in its form in its added text" + of,
          Stale(Converted({record}, dated), 0) + torn.substr(0, piece), Unclear,
          Doubt::BothLayoutsFit);
    }
  }
  // One of two records holding its day number, by chance in an old file: outweighed by three
  // old records after the first dated as it is, but not by two.
  add("421 bytes of old records, the second spelling its day number",
      OldFileOfLength(421, spelled, "01-01-00"), Old);
  add("367 bytes of old records, the second spelling its day number",
      OldFileOfLength(367, spelled, "01-01-00"), Old);
  add("366 bytes of old records, the second spelling its day number",
      OldFileOfLength(366, spelled, "01-01-00"), Unclear);
  // Nor where the second new record holds a date too, as a converted one's stale record does.
  std::string bothDated = OldFileOfLength(421, spelled, "01-01-00");
  bothDated.replace(NewRecordBytes + 8, 8, "02-03-00");
  add("421 bytes, the second spelling its day number, a date at bytes 172-179", bothDated, Unclear);

  for (const Case& c : cases) {
    WriteWholeFile("CASE.LGD", c.bytes);
    const DataFileVerdict verdict = ClassifyDataFile("CASE.LGD");
    EXPECT_EQ(verdict.layout, c.layout) << c.what << ": " << Name(verdict.layout);
    if (c.layout == Unclear && verdict.layout == Unclear) {
      EXPECT_EQ(static_cast<int>(verdict.doubt), static_cast<int>(c.doubt)) << c.what;
    }
    EXPECT_TRUE(ReadWholeFile("CASE.LGD") == c.bytes) << "the file is only read";
  }
}

// A converted file to which an old logbook program appended whole old records: recognised at
// the boundary, for every count of appended records, with stale records near it on either
// side; where the appended bytes do not read as old records, it is not clear, and it is never
// taken for a file in the new layout alone.
TEST_F(AlreadyConverted, OldRecordsAppendedToAConvertedFileAreFoundAtTheirBoundary) {
  unsigned seed = TestSeed();
  std::mt19937 random(seed);
  auto converted = [&random](std::size_t records) {
    return ReferenceConversion(RealisticOldLayoutBytes(records, random));
  };
  auto stale = [](std::string bytes, std::size_t from, std::size_t count) {
    for (std::size_t r = from; r < from + count; ++r) bytes[r * NewRecordBytes + 117] ^= 0x01;
    return bytes;
  };
  struct Case {
    std::string what;
    std::string bytes;
    std::size_t newRecords;  // 0: no boundary is found
    std::size_t appended;
    DataFileLayout layout;
  };
  std::vector<Case> cases;
  const std::string big = converted(3000);
  for (std::size_t newRecords : {1, 2, 3, 40, 300}) {
    const std::string part = converted(newRecords);
    for (std::size_t appended = 1; appended <= 400; ++appended) {
      cases.push_back({std::to_string(newRecords) + " new, " + std::to_string(appended) + " old",
                       WithOldRecordsAppended(part, RealisticOldLayoutBytes(appended, random)),
                       newRecords, appended, DataFileLayout::NewLayoutOldAppended});
    }
  }
  for (std::size_t appended : {1, 20, 163, 164, 165, 400}) {
    const std::string old = RealisticOldLayoutBytes(appended, random);
    const std::string of = ", " + std::to_string(appended) + " old";
    cases.push_back({"3000 new" + of, WithOldRecordsAppended(big, old), 3000, appended,
                     DataFileLayout::NewLayoutOldAppended});
    for (std::size_t staleOnes : {1, 2, 5}) {
      cases.push_back({"3000 new, the last " + std::to_string(staleOnes) + " stale" + of,
                       WithOldRecordsAppended(stale(big, 3000 - staleOnes, staleOnes), old), 3000,
                       appended, DataFileLayout::NewLayoutOldAppended});
    }
    cases.push_back({"3000 new, one stale 3 before the boundary" + of,
                     WithOldRecordsAppended(stale(big, 2997, 1), old), 3000, appended,
                     DataFileLayout::NewLayoutOldAppended});
    if (appended >= 4) {
      // The first appended record without a date that reads: three quarters still do.
      std::string bytes = WithOldRecordsAppended(big, old);
      bytes.replace(big.size() + 8, 8, "13-01-90");
      cases.push_back({"3000 new, the first appended record without a date" + of, bytes, 3000,
                       appended, DataFileLayout::NewLayoutOldAppended});
    }
  }
  // One piece of the appended records that holds its day number by chance: the boundary is
  // still found before it.
  for (std::size_t appended : {20, 164, 400}) {
    std::string bytes = WithOldRecordsAppended(big, RealisticOldLayoutBytes(appended, random));
    const std::size_t at = (3000 + 7) * NewRecordBytes;
    auto day = static_cast<std::uint16_t>(ReferenceDayNumber(bytes.substr(at + 8, 8)));
    bytes[at + 117] = static_cast<char>(day & 0xFF);
    bytes[at + 118] = static_cast<char>(day >> 8);
    cases.push_back(
        {"3000 new, a chance agreement after them, " + std::to_string(appended) + " old", bytes,
         3000, appended, DataFileLayout::NewLayoutOldAppended});
  }
  // Appended bytes that are not whole old records, or whose dates do not read: not clear, or
  // the last record cut short; never up to date, never old.
  for (std::size_t appended : {4, 20, 164, 400}) {
    const std::string of = ", " + std::to_string(appended) + " old";
    std::string half = WithOldRecordsAppended(big, RealisticOldLayoutBytes(appended, random));
    for (std::size_t r = 0; r < appended; r += 2) {
      half.replace(big.size() + r * OldRecordBytes + 8, 8, "        ");
    }
    cases.push_back({"3000 new, half the appended dates blank" + of, half, 3000, appended,
                     DataFileLayout::Doubtful});
    const std::string torn =
        WithOldRecordsAppended(big, RealisticOldLayoutBytes(appended, random)) + "PA3XYZ";
    cases.push_back({"3000 new, then old records, the last cut short" + of, torn, 0, 0,
                     DataFileLayout::Doubtful});
  }
  // Appended records without a date that reads: nothing marks a boundary, but the new records
  // before them hold their day numbers, more than an old file shows by chance. Never old.
  for (std::size_t newRecords : {2, 3, 40, 300}) {
    for (std::size_t appended : {1, 40, 400, 4000}) {
      cases.push_back(
          {std::to_string(newRecords) + " new, " + std::to_string(appended) + " old without dates",
           WithOldRecordsAppended(converted(newRecords), RealisticOldLayoutBytes(appended, random),
                                  "        "),
           0, 0, DataFileLayout::Doubtful});
    }
  }
  for (const Case& c : cases) {
    WriteWholeFile("CASE.LGD", c.bytes);
    const DataFileVerdict verdict = ClassifyDataFile("CASE.LGD");
    if (c.newRecords == 0) {
      EXPECT_TRUE(verdict.layout == DataFileLayout::Doubtful ||
                  verdict.layout == DataFileLayout::NewLayoutTornEnd)
          << c.what << ": " << Name(verdict.layout) << ", seed " << seed;
      continue;
    }
    EXPECT_EQ(verdict.layout, c.layout)
        << c.what << ": " << Name(verdict.layout) << ", seed " << seed;
    EXPECT_EQ(verdict.newPartRecords, static_cast<std::int64_t>(c.newRecords)) << c.what;
    EXPECT_EQ(verdict.appendedBytes, static_cast<std::int64_t>(c.appended * OldRecordBytes))
        << c.what;
    if (c.layout == DataFileLayout::Doubtful) {
      EXPECT_EQ(static_cast<int>(verdict.doubt), static_cast<int>(Doubt::AppendedNotClear))
          << c.what;
    }
  }
}

TEST_F(AlreadyConverted, TheVerdictSaysWhatItRestsOn) {
  std::mt19937 random(5);
  std::string bytes = ReferenceConversion(RealisticOldLayoutBytes(10, random)) + "tail";
  bytes[3 * NewRecordBytes + 118] ^= 0x40;
  WriteWholeFile("V.LGD", bytes);
  DataFileVerdict verdict = ClassifyDataFile("V.LGD");
  EXPECT_EQ(verdict.layout, DataFileLayout::NewLayoutTornEnd);
  EXPECT_EQ(verdict.length, 1644);
  EXPECT_EQ(verdict.wholeRecords, 10);
  EXPECT_EQ(verdict.recordsChecked, 10);
  EXPECT_EQ(verdict.matchingRecords, 9);
  EXPECT_EQ(verdict.recordsWithAddedText, 0);

  // Added text that is not all blanks, wherever it is in the record and whatever it holds, in
  // a file in the new layout: counted over every record, past the first block too.
  std::string filled = ReferenceConversion(RealisticOldLayoutBytes(5000, random));
  filled[4 * NewRecordBytes + 119] = 'Q';
  filled[2100 * NewRecordBytes + 163] = '\0';
  filled[4999 * NewRecordBytes + 140] = '\t';
  WriteWholeFile("T.LGD", filled);
  verdict = ClassifyDataFile("T.LGD");
  EXPECT_EQ(verdict.layout, DataFileLayout::NewLayout);
  EXPECT_EQ(verdict.recordsWithAddedText, 3);

  // An old file longer than one block is decided from its first block.
  WriteWholeFile("O.LGD", RealisticOldLayoutBytes(4000, random));
  verdict = ClassifyDataFile("O.LGD");
  EXPECT_EQ(verdict.layout, DataFileLayout::OldLayout);
  EXPECT_EQ(verdict.wholeRecords, 4000 * 117 / 164);
  EXPECT_EQ(verdict.recordsChecked, 2048);
  EXPECT_EQ(verdict.matchingRecords, 0);

  // The check closed its file number again.
  OpenExistingRecordFile(1, "O.LGD", 1);
  CloseFile(1);
}

// A stop asked for (Ctrl+C during a run) cuts the reading of a large file in the new layout
// short after its first block when the caller asks for that, and the verdict then says
// nothing anyone could act on; without the request the file is read whole as always. Files
// decided within a block are not cut short. In a child: the stop stays asked for there.
TEST_F(AlreadyConverted, AStopAskedForCutsTheReadingShortOnlyWhenAsked) {
  std::mt19937 random(23);
  WriteWholeFile("BIG.LGD", ReferenceConversion(RealisticOldLayoutBytes(5000, random)));
  WriteWholeFile("SMALL.LGD", ReferenceConversion(RealisticOldLayoutBytes(100, random)));
  WriteWholeFile("OLD.LGD", RealisticOldLayoutBytes(5000, random));
  const ChildResult child = RunInChild([] {
    InstallSignalHandling();
    BeginInterruptibleWork();
    std::raise(SIGINT);
    std::string output;
    for (const char* name : {"BIG.LGD", "SMALL.LGD", "OLD.LGD"}) {
      for (StopWhenAsked stop : {StopWhenAsked::No, StopWhenAsked::Yes}) {
        OpenExistingRecordFile(1, name, 164);
        const DataFileVerdict verdict = ClassifyOpenDataFile(1, stop);
        CloseFile(1);
        output += std::string(name) + (stop == StopWhenAsked::Yes ? " asked: " : " not asked: ") +
                  Name(verdict.layout) + ", " + std::to_string(verdict.recordsChecked) +
                  (verdict.cutShort ? " read, cut short\n" : " read\n");
      }
    }
    std::fputs(output.c_str(), stdout);
    std::fflush(stdout);
  });
  EXPECT_EQ(child.exitStatus, ChildBodyReturned) << child.output;
  EXPECT_EQ(child.output,
            "BIG.LGD not asked: new layout, 5000 read\n"
            "BIG.LGD asked: doubtful, 2048 read, cut short\n"
            "SMALL.LGD not asked: new layout, 100 read\n"
            "SMALL.LGD asked: new layout, 100 read\n"
            "OLD.LGD not asked: old layout, 2048 read\n"
            "OLD.LGD asked: old layout, 2048 read\n");
}

TEST_F(AlreadyConverted, AConvertedFileIsRecognisedAfterConvertFile) {
  std::mt19937 random(11);
  for (std::size_t records : {1, 2, 164}) {
    WriteWholeFile("R.LGD", RealisticOldLayoutBytes(records, random));
    EXPECT_EQ(ClassifyDataFile("R.LGD").layout, DataFileLayout::OldLayout) << records;
    ConvertFile("R.LGD");
    EXPECT_EQ(ClassifyDataFile("R.LGD").layout, DataFileLayout::NewLayout) << records;
  }
}

}  // namespace
