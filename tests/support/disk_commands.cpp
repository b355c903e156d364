/*
 * Runs shell commands through std::system and unmounts with umount2, retrying while the file
 * system is busy.
 */
#include "support/disk_commands.h"

#include <sys/mount.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/files.h"

bool RunCommandLogged(const std::string& command, const std::string& output) {
  // The output path is put in single quotes, so it may hold blanks but no single quote.
  return std::system((command + " >'" + output + "' 2>&1 </dev/null").c_str()) == 0;
}

std::string CommandOutput(const std::string& output) {
  std::string text = ReadFileIfAny(output);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

void UnmountWhenFree(const std::string& root) {
  // An error other than EBUSY ends the waiting at once.
  for (int attempt = 0; umount2(root.c_str(), 0) != 0 && errno == EBUSY && attempt < 200;
       ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  umount2(root.c_str(), MNT_DETACH);
}
