// znupdat: upgrades the logbook's *.LGD data files in the current directory to the new layout.
#include "converter/program.h"

int main(int argc, char** argv) {
  RunProgram(argc, argv);
}
