// Writes a few logbook data files in the old 117-byte record layout into a directory, for trying
// the converter: entries shaped like real ones (all names invented), dates in the several written
// forms, a few invalid dates, and one file that ends in a partial record.
//
// Usage: make_sample_data DIRECTORY
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {
// The old layout's fields, in order: their widths add up to 117.
constexpr int FieldWidths[] = {8, 8, 5, 8, 3, 3, 12, 1, 1, 15, 2, 6, 45};
constexpr int OldRecordLength = 117;

struct Entry {
  const char* callsign;
  const char* date;
  const char* time;
  const char* frequency;
  const char* mode;
  const char* report;
  const char* qth;
  const char* qslSent;
  const char* qslReceived;
  const char* name;
  const char* state;
  const char* grid;
  const char* remarks;
};

std::string Fixed(const std::string& text, int width) {
  std::string field = text.substr(0, static_cast<std::size_t>(width));
  field.resize(static_cast<std::size_t>(width), ' ');
  return field;
}

std::string Record(const Entry& e) {
  const char* values[] = {e.callsign, e.date,        e.time, e.frequency, e.mode, e.report, e.qth,
                          e.qslSent,  e.qslReceived, e.name, e.state,     e.grid, e.remarks};
  std::string record;
  for (int i = 0; i < 13; ++i) record += Fixed(values[i], FieldWidths[i]);
  return record;
}

// Every call sign, person, town, region and event below is invented; the call signs use the
// prefix QZ (the Q series is never issued as call signs), and the regions and grid squares are
// placeholders.
const std::vector<Entry> Log1993 = {
    {"QZ1AAA", "01-03-93", "1405", "14.025", "CW", "599", "MILLHAVEN", "Y", "Y", "ORLIN", "QA",
     "AA11aa", "First contact of the year, strong signal"},
    {"QZ4BBB", "01/15/93", "2210", "7.040", "CW", "579", "OSTERBY", "Y", "N", "BRODEL", "QB",
     "AA12", "QSB, asked for a card"},
    {"QZ3CCC", "02.02.93", "0130", "3.790", "SSB", "57", "QUILLMOOR", "N", "N", "TAMSIN", "QC",
     "AA13", "Net control on 75 m"},
    {"QZ7DD", "02281993", "0915", "21.205", "SSB", "59", "BRANDOCK", "Y", "Y", "WENDOLIN", "",
     "AA14", "Long path, ten minutes"},
    {"QZ0EEE", "03-15-93", "1800", "146.52", "FM", "59", "FENWICK VALE", "N", "N", "IDRA", "QD",
     "AA15", "Simplex check"},
    {"QZ5FFF", "04/01/1993", "1200", "28.450", "SSB", "55", "CARROWDEN", "Y", "N", "BARNABY", "",
     "AA16", "Ten metres open across the sea"},
    {"QZ9GGG", "13-01-93", "0000", "14.070", "RTY", "599", "LOWER TUMBLE", "N", "N", "ALRIC", "QE",
     "AA17", "Date typed wrong in the old log"},
    {"QZ6HHH", "12-31-99", "2359", "3.550", "CW", "569", "HOLLOWMERE", "Y", "Y", "EDWYN", "QF",
     "AA18", "Hand key evening"},
};

const std::vector<Entry> Contest = {
    {"QZ1KA", "11-27-93", "0001", "3.505", "CW", "599", "", "N", "N", "", "QG", "AB11",
     "CONTEST 001"},
    {"QZ2KB", "11-27-93", "0003", "3.507", "CW", "599", "", "N", "N", "", "QH", "AB12",
     "CONTEST 002"},
    {"QZ1KCC", "11/27/93", "0004", "3.511", "CW", "599", "", "N", "N", "", "QJ", "AB13",
     "CONTEST 003"},
    {"QZ8KD", "11-27-93", "0011", "7.002", "CW", "599", "PELLOW ISLE", "N", "N", "", "", "AB14",
     "CONTEST 004, new one"},
    {"", "", "", "", "", "", "", "", "", "", "", "", "Blank entry left by the old program"},
};

const std::vector<Entry> Portable = {
    {"QZ7PA", "06-05-93", "1530", "14.285", "SSB", "57", "GRISTLEFORD", "N", "Y", "FENNICK", "QK",
     "AC11", "Portable from the mountain top"},
    {"QZ2PBB", "6-5-93", "1545", "7.230", "SSB", "55", "DUNMARROW", "N", "N", "JORVAN", "QL",
     "AC12", "Date without leading zeros"},
    {"QZ2PC", "07/04/1993", "1000", "21.015", "CW", "559", "SALTBRIDGE", "Y", "N", "PELL", "",
     "AC13", "Greyline"},
};

bool WriteFile(const std::string& path, const std::vector<Entry>& entries, int trailingBytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const Entry& e : entries) out << Record(e);
  // A partial record, as an interrupted save of the old program could leave one.
  if (trailingBytes > 0) out << Record(entries.front()).substr(0, trailingBytes);
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_sample_data DIRECTORY\n";
    return 2;
  }
  static_assert(8 + 8 + 5 + 8 + 3 + 3 + 12 + 1 + 1 + 15 + 2 + 6 + 45 == OldRecordLength);
  std::string directory = argv[1];
  bool ok = WriteFile(directory + "/LOG1993.LGD", Log1993, 0) &&
            WriteFile(directory + "/contest.lgd", Contest, 0) &&
            WriteFile(directory + "/Portable.LGD", Portable, 80) &&
            WriteFile(directory + "/EMPTY.LGD", {}, 0);
  std::ofstream(directory + "/README.TXT") << "Not a data file: the converter leaves it alone.\n";
  if (!ok) {
    std::cerr << "make_sample_data: cannot write into " << directory << "\n";
    return 1;
  }
  return 0;
}
