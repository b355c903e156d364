// What the end-to-end tests of the prompts share: a directory of old-layout data files kept
// byte for byte, the program started in tmux in it, bytes sent as a terminal sends them, and a
// shell around the program that records what the program leaves behind, or an interactive
// shell to start it from.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "support/files.h"
#include "support/old_layout.h"
#include "support/processes.h"
#include "support/program_keys.h"
#include "support/temporary_directory.h"
#include "support/tmux_session.h"

// A directory of old-layout data files, remembered byte for byte.
class DataFiles {
 public:
  // Each file with its number of records.
  explicit DataFiles(const std::vector<std::pair<std::string, std::size_t>>& records =
                         {{"A.LGD", 3}, {"B.LGD", 5}})
      : temporary_("znu-guard") {
    std::mt19937 random(7);
    for (const auto& [name, count] : records)
      Write(name, RandomOldLayoutBytes(count * 117, random));
  }
  const std::string& Path() const { return directory_; }
  const std::string& Old(const std::string& name) const { return old_.at(name); }
  std::string Now(const std::string& name) const { return ReadFileBytes(directory_ + "/" + name); }
  // Every file as it was, and nothing added.
  void ExpectUnchanged() const {
    std::map<std::string, std::string> now;
    for (const std::string& name : DirectoryNames(directory_))
      now[name] = ReadFileBytes(directory_ + "/" + name);
    EXPECT_EQ(now.size(), old_.size()) << "files added or removed";
    for (const auto& [name, bytes] : old_)
      EXPECT_TRUE(now.count(name) && now[name] == bytes) << name << " changed";
  }
  // Every file converted.
  void ExpectConverted() const {
    for (const auto& [name, bytes] : old_)
      EXPECT_EQ(ReadFileBytes(directory_ + "/" + name), ReferenceConversion(bytes)) << name;
  }

 private:
  void Write(const std::string& name, const std::string& bytes) {
    WriteFileBytes(directory_ + "/" + name, bytes);
    old_[name] = bytes;
  }
  TemporaryDirectory temporary_;
  std::string directory_ = temporary_.path();
  std::map<std::string, std::string> old_;
};

// The program alone in the pane, started in the directory.
inline TmuxOptions ProgramInPane(const std::string& directory) {
  TmuxOptions options;
  options.command = {ZNUPDAT_BINARY};
  options.workingDirectory = directory;
  return options;
}

inline TmuxOptions ProgramIn(const DataFiles& files) {
  return ProgramInPane(files.Path());
}

// An interactive bash in the pane, in the data directory, with job control and the prompt
// "shell$ ".
inline TmuxOptions InteractiveShellIn(const DataFiles& files) {
  TmuxOptions options;
  options.command = {"bash", "--norc", "--noprofile", "-i"};
  options.workingDirectory = files.Path();
  options.environment = {"PS1=shell$ "};
  return options;
}

// The program typed at that shell's prompt, as a user starts it.
inline void StartTheProgramFromTheShell(const TmuxSession& session) {
  ASSERT_TRUE(session.WaitForText("shell$")) << session.Capture().Text();
  session.SendText(std::string("'") + ZNUPDAT_BINARY + "'");
  session.SendKeys({"Enter"});
}

// A key for the intro, then ESC at the window: the program ends with every file as it was.
inline void AbortAtTheWindow(const TmuxSession& session, const DataFiles& files) {
  session.SendKeys({"x"});
  WaitForWindow(session);
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitForExit().has_value());
  files.ExpectUnchanged();
}

// Waits until the scratch file is past its first megabyte (a large file is under way, not a
// small one's moment), then stops the program: true when it was stopped with its scratch file
// there, false when the conversion was over first.
inline bool StopWhileALargeFileConverts(int pid, const std::string& scratch) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool largeUnderWay = false;
  while (!largeUnderWay && std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    largeUnderWay = std::filesystem::file_size(scratch, error) > 1000000 && !error;
  }
  return StopProcess(pid) && FileExists(scratch);
}

inline std::string ReadWhenThere(const std::string& path,
                                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!FileExists(path) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ReadFileIfAny(path);
}

// The program run by a shell in the pane that keeps, in a directory of their own, what the
// program wrote on standard error, its exit status, and what the terminal still held for the
// shell after it (read for up to a second of quiet). `before` runs first in that shell.
class ShellAroundProgram {
 public:
  explicit ShellAroundProgram(const DataFiles& files, const std::string& before = "")
      : session_(Options(files, before)) {}
  const TmuxSession& Session() const { return session_; }
  // The exit status, once the program has ended.
  std::optional<int> Status(std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    std::string status = ReadWhenThere(Path("status"), limit);
    if (status.empty()) return std::nullopt;
    return std::stoi(status);
  }
  std::string Errors() const { return ReadFileIfAny(Path("err")); }
  // What the shell read after the program; nothing once a second has passed without input.
  std::string LeftForTheShell() const { return ReadWhenThere(Path("read")); }
  bool ShellGotLeftovers() const { return FileExists(Path("read")); }

 private:
  std::string Path(const std::string& name) const { return records_.path() + "/" + name; }
  TmuxOptions Options(const DataFiles& files, const std::string& before) const {
    TmuxOptions options = ProgramIn(files);
    const std::string at = records_.path();
    options.command = {before + "'" + std::string(ZNUPDAT_BINARY) + "' 2>'" + at +
                       "/err'; echo $? > '" + at + "/status.new'; mv '" + at + "/status.new' '" +
                       at + "/status'; stty -icanon -echo min 0 time 10; cat > '" + at +
                       "/leftover'; mv '" + at + "/leftover' '" + at + "/read'; sleep 60"};
    return options;
  }
  TemporaryDirectory records_{"znu-shell"};
  TmuxSession session_;
};
