// A pseudo-terminal pair for keyboard and terminal tests: the test types on the master side,
// the code under test reads (or draws) on the slave side.
#pragma once

#include <string>

class PseudoTerminal {
 public:
  // Opens the pair; with raw, the slave side is in raw mode as the presenter would set it.
  explicit PseudoTerminal(bool raw = true);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // False when the pair could not be opened (tests check it first).
  bool Opened() const { return slave_ >= 0; }
  int Master() const { return master_; }
  int Slave() const { return slave_; }

  // Writes the bytes as typed keys; a short write throws std::runtime_error.
  void Type(const std::string& bytes) const;
  // The terminal window goes away: reads on the slave side see a hang-up.
  void CloseMaster();

 private:
  int master_ = -1;
  int slave_ = -1;
};
