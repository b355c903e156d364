// Drives a command in a private tmux server, for end-to-end tests on a real terminal.
//
// Each session has its own server (a unique -L socket under the temporary root, no
// configuration file), one 80 x 25 pane with no status line and a 256-colour TERM inside, and
// stays readable after the command ends (remain-on-exit) so its last screen and exit status can
// be checked. The destructor kills the server.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

// One cell of the pane as the PC would have it: the glyph (UTF-8) and the PC colour numbers.
struct PaneCell {
  std::string glyph;
  int foreground = 7;  // 0-15, bright colours 8-15
  int background = 0;  // 0-7
  bool blink = false;
  // The PC attribute byte these colours make: background * 16 + foreground, 80h for blink.
  int Attribute() const { return (blink ? 0x80 : 0) | (background & 7) << 4 | (foreground & 15); }
};

struct PaneScreen {
  static constexpr int Rows = 25;
  static constexpr int Columns = 80;
  std::array<std::array<PaneCell, Columns>, Rows> cells;

  // 0-based row and column.
  const PaneCell& At(int row, int column) const { return cells[row][column]; }
  // The row's glyphs joined, trailing blanks included.
  std::string RowText(int row) const;
  // True when some row holds the text.
  bool Contains(const std::string& text) const;
  // All rows joined by newlines, for failure messages.
  std::string Text() const;
};

// Parses capture-pane -p -e -N output (SGR colour escapes) into cells.
PaneScreen ParsePaneCapture(const std::string& capture);

struct PaneCursor {
  int row;     // 0-based
  int column;  // 0-based
};

struct TmuxOptions {
  // One element: a shell command line (run by sh -c). Several: the program and its arguments.
  std::vector<std::string> command;
  std::string workingDirectory = TemporaryRoot();
  // The pane's locale (LC_ALL): a UTF-8 one, whatever the machine's own is, so that the screens
  // show what a user's terminal shows. A test of another locale sets LC_ALL in environment.
  std::string locale = "C.UTF-8";
  std::vector<std::string> environment;  // "NAME=value", added to the pane's environment
  std::string terminal = "tmux-256color";
  int columns = 80;
  int rows = 25;
};

class TmuxSession {
 public:
  explicit TmuxSession(const TmuxOptions& options);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // tmux key names ("Enter", "Escape", "F1", "S-F1", "C-Left", "M-x", "C-c", ...).
  void SendKeys(const std::vector<std::string>& keyNames) const;
  // Literal text, typed as it stands.
  void SendText(const std::string& text) const;

  PaneScreen Capture() const;
  PaneCursor Cursor() const;
  void Resize(int columns, int rows) const;

  // Polls until the predicate holds on the pane; false after the limit.
  bool WaitUntil(const std::function<bool(const PaneScreen&)>& predicate,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

  // The command's exit status once it has ended (128 + n for a death by signal n); nothing
  // when it still runs after the limit.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  bool Running() const;
  // The process id of the command running in the pane.
  int PanePid() const;

  // Runs a tmux command on this session's server and returns its standard output.
  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr) const;

 private:
  std::string socket_;
  std::string target_;
  int serverPid_ = 0;
};
