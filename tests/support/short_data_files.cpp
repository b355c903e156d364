/*
 * Builds small data files in memory and pairs each with the texts expected for it. Old records
 * come from OldRecordsOfOneForm, ReferenceConversion turns them into new ones, and the other
 * helpers then spoil a byte or fill in added text without changing the length. AfterTheRun derives
 * the expected result from the same entry, so an entry's listing and keptRecords must agree with
 * its bytes.
 */
#include "support/short_data_files.h"

#include "support/old_layout.h"

std::string WithStaleRecord(std::string converted, std::size_t record) {
  // Flips the lowest bit of one byte: with records of 164 bytes, record 1 has it at 164 + 117 =
  // 281. The record must exist in the string, and a second call for the same record would undo the
  // first.
  converted[record * NewRecordBytes + 117] ^= 0x01;
  return converted;
}

std::string OldRecordsOfOneForm(std::size_t count) {
  std::string bytes;
  for (std::size_t r = 0; r < count; ++r) {
    std::string record(OldRecordBytes, ' ');
    // Each text must be exactly as long as the field it replaces, or the record would change its
    // length. The call sign has six characters for r below 8000, the day runs from 10 to 29 and so
    // keeps two digits, and r % 10 keeps the last text at 12.
    record.replace(0, 6, "OP" + std::to_string(2000 + r));
    record.replace(8, 8, "12/" + std::to_string(10 + r % 20) + "/99");
    record.replace(72, 12, "QSO NUMBER " + std::to_string(r % 10));
    bytes += record;
  }
  return bytes;
}

std::string WithAddedText(std::size_t count, const std::string& text) {
  std::string converted = ReferenceConversion(OldRecordsOfOneForm(count));
  for (std::size_t at = 0; at < converted.size(); at += NewRecordBytes) {
    // Replaces as many bytes as the text has, so the length stays. The text may have at most 164 -
    // 119 = 45 bytes; a longer one would run into the next record.
    converted.replace(at + 119, text.size(), text);
  }
  return converted;
}

std::string AfterTheRun(const ShortFile& file) {
  // Tested before the listing, since files with appended records have a listing of their own. With
  // 30 kept records the first 30 * 164 = 4920 bytes stay and only the rest is converted.
  if (file.keptRecords > 0) {
    const std::size_t kept = file.keptRecords * NewRecordBytes;
    return file.bytes.substr(0, kept) + ReferenceConversion(file.bytes.substr(kept));
  }
  // Made a std::string so that the characters are compared, not the pointers.
  if (std::string(file.listing) == "  UPDATED") return ReferenceConversion(file.bytes);
  return file.bytes;
}

// The lengths are chosen with care. 164 old records being as long as 117 new ones, an old record
// has 117 bytes. OLDPIECE is thus one old record and 47 bytes, OLDKEPT one and 83, OLDTWO two and
// 94; NODATE fills its 47 bytes with a call sign and blanks where the date would be. An entry that
// leaves out the last number has keptRecords 0.
std::map<std::string, ShortFile> ShortFiles() {
  return {
      {"ONE.LGD",
       {WithAddedText(1, "73 \xE1\xF8 QSL\t\xFF\x01"), "new format, 1 record: a run skips it",
        "new format, 1 record, added text in use: left as it is", "  ALREADY UPDATED - SKIPPED"}},
      {"ONESTALE.LGD",
       {WithStaleRecord(WithAddedText(1, "QSL RECEIVED VIA BUREAU"), 0),
        "format not clear (too short to tell): a run leaves it alone",
        "format not clear (too short to tell): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"TWOSTALE.LGD",
       {WithStaleRecord(WithStaleRecord(ReferenceConversion(OldRecordsOfOneForm(2)), 0), 1),
        "format not clear (too short to tell): a run leaves it alone",
        "format not clear (too short to tell): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"EITHER.LGD",
       {WithAddedText(1, "RCVD: 12/31/99"),
        "format not clear (fits either format): a run leaves it alone",
        "format not clear (fits either format): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"NODATE.LGD",
       {OldRecordsOfOneForm(1) + "OP2001  " + std::string(39, ' '),
        "format not clear (too short to tell): a run leaves it alone",
        "format not clear (too short to tell): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      // One old record and the start of the next, as long as one new record: converted, it
      // would lose what may be a converted record's added text. A longer piece is kept.
      {"OLDPIECE.LGD",
       {OldRecordsOfOneForm(2).substr(0, NewRecordBytes),
        "format not clear (fits either format): a run leaves it alone",
        "format not clear (fits either format): a revert leaves it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"OLDKEPT.LGD",
       {OldRecordsOfOneForm(2).substr(0, 200),
        "old format, 1 record and a short one: a run updates it", "old format: a revert skips it",
        "  UPDATED"}},
      // Three converted records, two of them with stale day numbers: their dates say new.
      {"STALE3.LGD",
       {WithStaleRecord(WithStaleRecord(ReferenceConversion(OldRecordsOfOneForm(3)), 1), 2),
        "format not clear (dated as the new format, its day numbers do not fit): a run leaves it "
        "alone",
        "format not clear (dated as the new format, its day numbers do not fit): a revert leaves "
        "it alone",
        "  LAYOUT NOT CLEAR - LEFT ALONE"}},
      {"OLDTWO.LGD",
       {OldRecordsOfOneForm(3).substr(0, 2 * NewRecordBytes),
        "old format, 2 records and a short one: a run updates it", "old format: a revert skips it",
        "  UPDATED"}},
      // An old logbook program appended records to converted files: 20, and 164 (as long as
      // 117 new records). The run converts those and keeps the others.
      {"APPENDED.LGD",
       {WithOldRecordsAppended(ReferenceConversion(OldRecordsOfOneForm(30)),
                               OldRecordsOfOneForm(20)),
        "new format, 20 old records appended: a run converts them",
        "new format, 20 old records appended: a revert turns it back",
        "  APPENDED OLD RECORDS UPDATED", 30}},
      {"WHOLE164.LGD",
       {WithOldRecordsAppended(ReferenceConversion(OldRecordsOfOneForm(300)),
                               OldRecordsOfOneForm(164)),
        "new format, 164 old records appended: a run converts them",
        "new format, 164 old records appended: a revert turns it back",
        "  APPENDED OLD RECORDS UPDATED", 300}},
  };
}
