/*
 * Drives tmux through its command line: each operation of a session forks one tmux client, waits
 * for it and works on the text it printed. The constructor sets up server, options and pane in one
 * such call and then stores the pane id that later commands aim at. Screens come back as text with
 * escape sequences, which ParsePaneCapture turns into cells, keeping a running SgrState and
 * letting CellOf translate it to PC colours. Nothing is pushed from tmux, so the waiting methods
 * poll, asking again every 20 ms until their limit.
 */
#include "support/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

namespace {

// Runs the program with its arguments, returning what it wrote on standard output.
std::string RunProgram(const std::vector<std::string>& arguments, int* status) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. 127 is the shell's status for a command not found, and _exit
    // keeps the child from flushing stdio buffers copied from the parent.
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read loop below would never see end of
  // file.
  close(pipeEnds[1]);
  std::string output;
  char chunk[4096];
  ssize_t count;
  while ((count = read(pipeEnds[0], chunk, sizeof chunk)) != 0) {
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    output.append(chunk, static_cast<std::size_t>(count));
  }
  close(pipeEnds[0]);
  int waitStatus = 0;
  // Waiting comes after the output is drained: a child with more to write than the pipe holds
  // would block, and waiting for it first would hang both.
  while (waitpid(child, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  // A program ended by a signal has no exit status and is reported as -1.
  if (status) *status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return output;
}

std::string UniqueSocketName() {
  // The counter separates sessions within one process, the process id separates processes running
  // side by side, and the random part helps when an id is used again.
  static std::atomic<int> counter{0};
  std::random_device random;
  return "znu-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(random() % 1000000);
}

// PC colour number of ANSI colour n (0-7): ANSI counts red as 1, the PC blue.
constexpr int PcColourOfAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The low three bits go through the table and the bright bit is carried over: index 9 (bright red)
// gives PcColourOfAnsi[1] + 8 = 12.
int PcColourOfIndex(int index) {
  if (index < 0 || index > 15) return 7;  // not one of the 16 basic colours
  return PcColourOfAnsi[index & 7] + (index >= 8 ? 8 : 0);
}

struct SgrState {
  int foreground = -1;  // colour index 0-15, -1 default
  int background = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

// Changes only what the parameters name, so attributes add up over successive sequences until a 0
// or an empty list resets them all. Codes not listed here are ignored.
void ApplySgr(SgrState& state, const std::vector<int>& parameters) {
  if (parameters.empty()) {
    state = SgrState{};
    return;
  }
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    int code = parameters[i];
    if (code == 0)
      state = SgrState{};
    else if (code == 1)
      state.bold = true;
    else if (code == 22)
      state.bold = false;
    else if (code == 5 || code == 6)
      state.blink = true;
    else if (code == 25)
      state.blink = false;
    else if (code == 7)
      state.reverse = true;
    else if (code == 27)
      state.reverse = false;
    else if (code >= 30 && code <= 37)
      state.foreground = code - 30;
    else if (code == 39)
      state.foreground = -1;
    else if (code >= 40 && code <= 47)
      state.background = code - 40;
    else if (code == 49)
      state.background = -1;
    else if (code >= 90 && code <= 97)
      state.foreground = code - 90 + 8;
    else if (code >= 100 && code <= 107)
      state.background = code - 100 + 8;
    else if (code == 38 || code == 48) {
      // Extended colours take further parameters, which must be skipped or they would be read as
      // codes of their own. With 38;5;12 the foreground becomes 12 and i moves on by 2. In
      // 38;2;r;g;b the four extra values are passed over and the colour stays -1, the default.
      int colour = -1;
      if (i + 2 < parameters.size() && parameters[i + 1] == 5) {
        colour = parameters[i + 2];
        i += 2;
      } else if (i + 4 < parameters.size() && parameters[i + 1] == 2) {
        i += 4;  // direct colour: no PC colour
      }
      (code == 38 ? state.foreground : state.background) = colour;
    }
  }
}

PaneCell CellOf(const SgrState& state, std::string glyph) {
  PaneCell cell;
  cell.glyph = std::move(glyph);
  // Defaults are resolved before the swap for reverse, so plain reversed text comes out as 0 on 7.
  int foreground = state.foreground < 0 ? 7 : PcColourOfIndex(state.foreground);
  if (state.bold && foreground < 8) foreground += 8;  // bold stands for bright
  int background = state.background < 0 ? 0 : PcColourOfIndex(state.background);
  if (state.reverse) std::swap(foreground, background);
  cell.foreground = foreground;
  // A background has only three bits, as the attribute byte's top bit is blink. Bold red in
  // reverse is 12 on 0 before the swap, and afterwards 0 on 4.
  cell.background = background & 7;
  cell.blink = state.blink;
  return cell;
}

// A stray continuation byte (80h to BFh) counts as one byte, so the parser always moves forward.
std::size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The glyph a VT100 line drawing character stands for.
std::string LineDrawingGlyph(char character) {
  switch (character) {
    case 'j':
      return "┘";
    case 'k':
      return "┐";
    case 'l':
      return "┌";
    case 'm':
      return "└";
    case 'n':
      return "┼";
    case 'q':
      return "─";
    case 't':
      return "├";
    case 'u':
      return "┤";
    case 'v':
      return "┴";
    case 'w':
      return "┬";
    case 'x':
      return "│";
    case 'a':
      return "▒";
    case 'h':
      return "#";
    case '0':
      return "█";
    default:
      return std::string(1, character);
  }
}

}  // namespace

std::string PaneScreen::RowText(int row) const {
  std::string text;
  for (const PaneCell& cell : cells[row]) text += cell.glyph;
  return text;
}

// Rows are searched one by one, so text that wraps onto the next row is not found.
bool PaneScreen::Contains(const std::string& text) const {
  for (int row = 0; row < Rows; ++row)
    if (RowText(row).find(text) != std::string::npos) return true;
  return false;
}

std::string PaneScreen::Text() const {
  std::string text;
  for (int row = 0; row < Rows; ++row) text += RowText(row) + "\n";
  return text;
}

PaneScreen ParsePaneCapture(const std::string& capture) {
  PaneScreen screen;
  // A cell's glyph is empty by default. Blanks keep the columns of RowText in place where the
  // capture has no character for a cell.
  for (auto& row : screen.cells)
    for (auto& cell : row) cell.glyph = " ";
  // Colours are carried from one row to the next, unlike the line drawing set, which ends at each
  // newline.
  SgrState state;
  bool lineDrawing = false;
  int row = 0;
  int column = 0;
  std::size_t position = 0;
  while (position < capture.size() && row < PaneScreen::Rows) {
    unsigned char byte = static_cast<unsigned char>(capture[position]);
    if (byte == '\n') {
      lineDrawing = false;
      ++row;
      column = 0;
      ++position;
      continue;
    }
    if (byte == 0x1B) {
      if (position + 1 < capture.size() && capture[position + 1] == '[') {
        // A control sequence runs up to its first byte from 40h to 7Eh. Only those ending in m
        // matter here, and others are skipped whole.
        std::size_t end = position + 2;
        while (end < capture.size() && !(capture[end] >= 0x40 && capture[end] <= 0x7E)) ++end;
        if (end < capture.size() && capture[end] == 'm') {
          std::vector<int> parameters;
          std::string body = capture.substr(position + 2, end - position - 2);
          std::size_t start = 0;
          // A missing number counts as 0, also after a last separator: "1;" gives 1 and 0. An
          // empty body gives no parameters at all, which ApplySgr takes as a reset.
          while (start <= body.size() && !body.empty()) {
            std::size_t stop = body.find_first_of(";:", start);
            if (stop == std::string::npos) stop = body.size();
            parameters.push_back(stop > start ? std::stoi(body.substr(start, stop - start)) : 0);
            start = stop + 1;
          }
          ApplySgr(state, parameters);
        }
        // For a sequence cut off by the end of the capture, this lands past the end and stops the
        // outer loop.
        position = end + 1;
      } else {
        position += 2;  // a two-byte escape (character set selection and the like)
      }
      continue;
    }
    if (byte == 0x0E || byte == 0x0F) {  // shift out / in: the line drawing set
      lineDrawing = byte == 0x0E;
      ++position;
      continue;
    }
    std::size_t length = Utf8Length(byte);
    std::string glyph = capture.substr(position, length);
    if (lineDrawing && length == 1) glyph = LineDrawingGlyph(capture[position]);
    // Columns past the 80th are counted but not stored, so a wider pane loses its right part here.
    if (column < PaneScreen::Columns) screen.cells[row][column] = CellOf(state, glyph);
    ++column;
    position += length;
  }
  return screen;
}

TmuxSession::TmuxSession(const TmuxOptions& options) : socket_(UniqueSocketName()) {
  // Options first, so the pane starts with them: no status line (all 25 rows are the pane's),
  // the TERM inside, the pane kept as it was after the command ends, ESC passed on at once.
  std::vector<std::string> arguments = {"start-server"};
  // A lone ";" argument separates tmux commands, so server start, options and new-session all
  // travel in one call.
  for (std::vector<std::string> option : std::vector<std::vector<std::string>>{
           {"set", "-g", "status", "off"},
           {"set", "-g", "default-terminal", options.terminal},
           {"set", "-g", "remain-on-exit", "on"},
           {"set", "-g", "remain-on-exit-format", ""},  // no "Pane is dead" line on the screen
           {"set", "-s", "escape-time", "0"}}) {
    arguments.push_back(";");
    arguments.insert(arguments.end(), option.begin(), option.end());
  }
  for (std::string part : {";", "new-session", "-d", "-x"}) arguments.push_back(part);
  arguments.push_back(std::to_string(options.columns));
  arguments.push_back("-y");
  arguments.push_back(std::to_string(options.rows));
  arguments.push_back("-c");
  arguments.push_back(options.workingDirectory);
  arguments.push_back("-e");
  arguments.push_back("LC_ALL=" + options.locale);
  // These follow the LC_ALL above, so an LC_ALL given in environment replaces it.
  for (const std::string& variable : options.environment) {
    arguments.push_back("-e");
    arguments.push_back(variable);
  }
  for (const std::string& part : options.command) arguments.push_back(part);
  int status = 0;
  Tmux(arguments, &status);
  if (status != 0) throw std::runtime_error("tmux could not start the session");
  // tmux ends its answer with a newline, which must not become part of the target.
  target_ = Tmux({"display-message", "-p", "#{pane_id}"});
  while (!target_.empty() && target_.back() == '\n') target_.pop_back();
  // atoi stops at the newline and gives 0 for an empty answer, which WaitForExit takes as no
  // server to signal.
  serverPid_ = std::atoi(Tmux({"display-message", "-p", "#{pid}"}).c_str());
}

TmuxSession::~TmuxSession() {
  Tmux({"kill-server"});
}

// The temporary root is read again for each call, so TMPDIR must stay the same throughout a
// session's life, or later commands would look for the socket elsewhere.
std::string TmuxSession::Tmux(const std::vector<std::string>& arguments, int* status) const {
  // The server's socket goes under the temporary root, as every other test file.
  std::vector<std::string> command = {
      "env", "TMUX_TMPDIR=" + TemporaryRoot(), "tmux", "-u", "-L", socket_, "-f", "/dev/null"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return RunProgram(command, status);
}

void TmuxSession::SendKeys(const std::vector<std::string>& keyNames) const {
  std::vector<std::string> arguments = {"send-keys", "-t", target_};
  arguments.insert(arguments.end(), keyNames.begin(), keyNames.end());
  Tmux(arguments);
}

// With -l, a text such as "Enter" is typed letter by letter instead of pressing the key, and --
// lets the text begin with a dash.
void TmuxSession::SendText(const std::string& text) const {
  Tmux({"send-keys", "-t", target_, "-l", "--", text});
}

// -e keeps the colour escapes and -N the trailing blanks, both of which the parser relies on.
PaneScreen TmuxSession::Capture() const {
  return ParsePaneCapture(Tmux({"capture-pane", "-p", "-e", "-N", "-t", target_}));
}

PaneCursor TmuxSession::Cursor() const {
  std::string position = Tmux({"display-message", "-p", "-t", target_, "#{cursor_y} #{cursor_x}"});
  // Both stay -1 when the answer holds no numbers.
  PaneCursor cursor{-1, -1};
  std::sscanf(position.c_str(), "%d %d", &cursor.row, &cursor.column);
  return cursor;
}

// Capture still yields 25 rows of 80 cells, whatever the new size.
void TmuxSession::Resize(int columns, int rows) const {
  Tmux({"resize-window", "-t", target_, "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

bool TmuxSession::WaitUntil(const std::function<bool(const PaneScreen&)>& predicate,
                            std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // The screen is tested before the clock, so even a limit of zero gets one look.
    if (predicate(Capture())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds limit) const {
  return WaitUntil([&](const PaneScreen& screen) { return screen.Contains(text); }, limit);
}

std::optional<int> TmuxSession::WaitForExit(std::chrono::milliseconds limit) const {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::string state = Tmux({"display-message", "-p", "-t", target_,
                              "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}"});
    std::size_t first = state.find(':');
    std::size_t second = state.find(':', first == std::string::npos ? 0 : first + 1);
    // The answer reads dead:status:signal. "1:3:" returns 3, and "1::9" returns 128 + 9 = 137. The
    // signal field comes last and so carries the newline, hence the test for it below.
    if (state.starts_with("1") && second != std::string::npos) {
      std::string status = state.substr(first + 1, second - first - 1);
      std::string signal = state.substr(second + 1);
      if (!status.empty()) return std::stoi(status);
      if (!signal.empty() && signal[0] != '\n') return 128 + std::stoi(signal);
      // Dead but no status: tmux (built with utempter) can miss the SIGCHLD of a command that
      // ends quickly, leaving it unreaped. Nudge our own server to collect it.
      if (serverPid_ > 0) kill(serverPid_, SIGCHLD);
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool TmuxSession::Running() const {
  // An empty answer, as from a server that is gone, counts as not running.
  return Tmux({"display-message", "-p", "-t", target_, "#{pane_dead}"}).starts_with("0");
}

int TmuxSession::PanePid() const {
  // std::stoi throws when tmux gives no number.
  return std::stoi(Tmux({"display-message", "-p", "-t", target_, "#{pane_pid}"}));
}
