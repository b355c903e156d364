// The fixture of the tests of the keyboard on a real terminal: standard input becomes the slave
// side of a pseudo-terminal for the test, the keys are typed on its master side, and the bytes
// a case left undecoded are forgotten either side of it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/key_input.h"
#include "support/pseudo_terminal.h"

class KeysOnPseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(terminal_.Opened());
    savedInput_ = dup(STDIN_FILENO);
    dup2(terminal_.Slave(), STDIN_FILENO);
    DiscardPendingKeyBytes();
  }
  void TearDown() override {
    dup2(savedInput_, STDIN_FILENO);
    close(savedInput_);
    DiscardPendingKeyBytes();
  }
  void Type(const std::string& bytes) { terminal_.Type(bytes); }

  PseudoTerminal terminal_;
  int savedInput_ = -1;
};
