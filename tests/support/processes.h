// The program's processes as a test sees them through /proc: which one is the program, what
// state it is in, and stopping it so that the directory holds still while the test looks.
#pragma once

#include <sys/types.h>

#include <chrono>

// The state letter of the process's main thread ('R', 'S', 'T' once a stop has taken hold...);
// '?' for a process that is gone.
char ProcessState(int pid);

// Sends SIGSTOP and waits until every thread of the process has stopped, so that nothing it
// writes lands after the return: true then, false when that did not happen within the limit (or
// the process is gone).
bool StopProcess(int pid, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The program (a process named "znupdat"): `pid` itself, or the first of its children that is;
// 0 when there is none. For a pane whose shell starts the program.
int ProgramPid(int pid);

// For a held (stopped) process, waits until a key typed at its terminal has reached it: the
// signal the terminal made of the key is pending for it (signalNumber, 0 for none), or the
// key's bytes wait unread in the input of the terminal on its standard input. False when
// neither happened within the limit.
bool WaitForKeyReaching(int pid, int signalNumber,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

// For a held (stopped) process, waits until the signal is pending for it (a SIGWINCH the
// terminal sent on a resize, handled the moment the process goes on). False when it was not
// within the limit.
bool WaitForSignalPending(int pid, int signalNumber,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

// Waits until a lease on the file `inode` is being broken (/proc/locks): an opening for writing
// or a truncation by another process waits for the lease's holder to let it go. False when that
// did not happen within the limit.
bool WaitForLeaseBreaking(ino_t inode, std::chrono::milliseconds limit = std::chrono::seconds(10));
