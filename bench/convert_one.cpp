// Benchmark driver: converts the one data file named on the command line, in the current
// directory, exactly as the program converts each of its files.
#include <cstdio>

#include "console/record_files.h"
#include "converter/convert_file.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: convert_one FILE.LGD\n");
    return 2;
  }
  ConvertFile(argv[1]);
  CloseAllFiles();
  return 0;
}
