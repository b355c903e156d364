// Writes one large data file in the old 117-byte record layout, for the speed benchmarks. Two
// kinds of content:
//   scattered  every record a random date from 1900 to 2065 in one of the written forms, so
//              that a date text rarely comes back soon (a few invalid ones among them);
//   log        a realistic logbook: dates in order, 1 to 5 records a day, mostly MM-DD-YY,
//              now and then MM/DD/YY, MM.DD.YY, MMDDYYYY or a blank date.
// The log runs from 1980 to 1999 and starts over. The other fields are printable letters. The
// content depends only on the arguments.
//
// Usage: make_bench_data scattered|log BYTES FILE
//   BYTES is rounded down to whole records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int OldRecordLength = 117;
constexpr int DateOffset = 8;

constexpr int DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct Date {
  int year;
  int month;
  int day;
};

bool IsLeap(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int MonthLength(int year, int month) {
  return month == 2 && IsLeap(year) ? 29 : DaysInMonth[month - 1];
}

void NextDay(Date& date) {
  if (++date.day <= MonthLength(date.year, date.month)) return;
  date.day = 1;
  if (++date.month <= 12) return;
  date.month = 1;
  ++date.year;
}

enum class Form { Dashes, Slashes, Dots, EightDigits, Blank, Invalid };

// The eight bytes of the date field. Two-digit years always mean 19YY, so years from 2000 on are
// written with four digits.
void WriteDate(char* field, const Date& date, Form form) {
  char text[32];
  if (form != Form::Blank && form != Form::Invalid && form != Form::EightDigits &&
      date.year >= 2000)
    form = Form::EightDigits;
  switch (form) {
    case Form::Dashes:
      std::snprintf(text, sizeof text, "%02d-%02d-%02d", date.month, date.day, date.year % 100);
      break;
    case Form::Slashes:
      std::snprintf(text, sizeof text, "%02d/%02d/%02d", date.month, date.day, date.year % 100);
      break;
    case Form::Dots:
      std::snprintf(text, sizeof text, "%02d.%02d.%02d", date.month, date.day, date.year % 100);
      break;
    case Form::EightDigits:
      std::snprintf(text, sizeof text, "%02d%02d%04d", date.month, date.day, date.year);
      break;
    case Form::Blank:
      std::snprintf(text, sizeof text, "        ");
      break;
    case Form::Invalid:
      std::snprintf(text, sizeof text, "%02d-%02d-%02d", 13 + date.month, date.day,
                    date.year % 100);
      break;
  }
  std::memcpy(field, text, 8);
}

void FillText(char* record, std::mt19937& random) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789";
  for (int i = 0; i < OldRecordLength; ++i) record[i] = letters[random() % (sizeof letters - 1)];
}

Form ScatteredForm(std::mt19937& random) {
  switch (random() % 16) {
    case 0:
      return Form::Invalid;
    case 1:
    case 2:
    case 3:
      return Form::EightDigits;
    case 4:
    case 5:
      return Form::Slashes;
    case 6:
      return Form::Dots;
    default:
      return Form::Dashes;
  }
}

Form LogForm(std::mt19937& random) {
  switch (random() % 50) {
    case 0:
      return Form::Blank;
    case 1:
      return Form::Slashes;
    case 2:
      return Form::Dots;
    case 3:
      return Form::EightDigits;
    default:
      return Form::Dashes;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "scattered") != 0 && std::strcmp(argv[1], "log") != 0)) {
    std::fprintf(stderr, "usage: make_bench_data scattered|log BYTES FILE\n");
    return 2;
  }
  const bool scattered = std::strcmp(argv[1], "scattered") == 0;
  const long long records = std::atoll(argv[2]) / OldRecordLength;
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  std::mt19937 random(scattered ? 1 : 2);
  std::vector<char> block(static_cast<std::size_t>(OldRecordLength) * 4096);
  std::size_t used = 0;
  Date logDate{1980, 1, 1};
  int leftToday = 1 + static_cast<int>(random() % 5);
  for (long long r = 0; r < records; ++r) {
    char* record = block.data() + used;
    FillText(record, random);
    if (scattered) {
      Date date{1900 + static_cast<int>(random() % 166), 1 + static_cast<int>(random() % 12), 1};
      date.day = 1 + static_cast<int>(random() % MonthLength(date.year, date.month));
      WriteDate(record + DateOffset, date, ScatteredForm(random));
    } else {
      WriteDate(record + DateOffset, logDate, LogForm(random));
      if (--leftToday == 0) {
        NextDay(logDate);
        if (logDate.year == 2000) logDate = Date{1980, 1, 1};
        leftToday = 1 + static_cast<int>(random() % 5);
      }
    }
    used += OldRecordLength;
    if (used == block.size()) {
      if (std::fwrite(block.data(), 1, used, out) != used) return 1;
      used = 0;
    }
  }
  if (std::fwrite(block.data(), 1, used, out) != used || std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 1;
  }
  return 0;
}
