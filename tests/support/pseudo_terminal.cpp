/*
 * Owns both descriptors of an openpty pair, which are both -1 when opening failed.
 */
#include "support/pseudo_terminal.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

PseudoTerminal::PseudoTerminal(bool raw) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  if (!raw) return;
  termios modes{};
  tcgetattr(slave_, &modes);
  cfmakeraw(&modes);
  tcsetattr(slave_, TCSANOW, &modes);
}

PseudoTerminal::~PseudoTerminal() {
  CloseMaster();
  if (slave_ >= 0) close(slave_);
}

void PseudoTerminal::Type(const std::string& bytes) const {
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("short write of typed keys");
  }
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) close(master_);
  // Forgetting the number keeps the destructor, which calls this again, from closing a descriptor
  // that has since been given the same number.
  master_ = -1;
}
