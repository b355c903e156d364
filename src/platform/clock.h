// Time services: a real pause (the old busy-wait loops become sleeps here).
#pragma once

void PauseMilliseconds(int milliseconds);
