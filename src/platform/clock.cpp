/*
 * Sleeps for the full time asked, resuming with the remainder after each signal.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

void PauseMilliseconds(int milliseconds) {
  if (milliseconds <= 0) return;
  // 1500 gives 1 second and 500000000 nanoseconds.
  timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
  }
}
