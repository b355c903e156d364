#include "converter/listed_files.h"

#include <cstddef>
#include <cstdint>

std::vector<MatchingFile> ListDataFiles() {
  // The count is not limited to 16 bits: every matching entry is listed, however many.
  const std::int64_t fileCount = CountMatchingFiles(DataFilePattern);
  if (fileCount < 1) return {};
  std::vector<MatchingFile> files(static_cast<std::size_t>(fileCount));
  ReadMatchingNames(DataFilePattern, files);
  return files;
}

Text PassedOverText(const MatchingFile& file) {
  const bool listed = !file.name.empty();
  if (listed && !file.regularFile) return "  NOT A REGULAR FILE - SKIPPED";
  if (listed && !file.shortName) return "  NOT A DOS FILE NAME - SKIPPED";
  return Text();
}
