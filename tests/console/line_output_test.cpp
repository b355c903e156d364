#include "console/line_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/line_wrap.h"
#include "gtest/gtest.h"
#include "support/wrapped_lines.h"

namespace {

// What the calls write on standard output, caught in a file.
template <typename Calls>
std::string StandardOutputOf(Calls calls) {
  std::string pattern =
      std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/znu-line-output-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int file = mkstemp(name.data());
  EXPECT_GE(file, 0) << pattern;
  std::fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  calls();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string bytes;
  char buffer[4096];
  lseek(file, 0, SEEK_SET);
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  close(file);
  unlink(name.data());
  return bytes;
}

// The lines of the output, each within 80 columns, joined back as a reader does (JoinedLines).
std::string JoinedWithin80Columns(const std::string& output) {
  for (std::size_t start = 0; start <= output.size();) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    EXPECT_LE(TextColumns(line), LineColumns) << line;
    start = end + 1;
  }
  return JoinedLines(output);
}

// A line written in two parts, the name before the work on the file and the rest after it,
// fits 80 columns and reads back whole wherever the name makes its first part end, a full line
// before the rest (the name of 78 letters and its two blanks) among them.
TEST(LineOutput, ANameWrittenFirstAndTheRestAfterFit80Columns) {
  for (int letters = 1; letters <= 170; ++letters) {
    SCOPED_TRACE(letters);
    const std::string name(letters, 'N');
    const std::string rest = "new format, 3 records: a revert turns it back";
    const std::string output = StandardOutputOf([&] {
      WriteOutputText(name + "  ");
      WriteOutputLine(rest);
    });
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), '\n');
    EXPECT_EQ(JoinedWithin80Columns(output.substr(0, output.size() - 1)), name + "  " + rest);
  }
}

}  // namespace
