#include "support/pseudo_terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PseudoTerminal::PseudoTerminal(bool raw) {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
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
  ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PseudoTerminal::CloseMaster() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}
