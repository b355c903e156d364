// Device errors during a directory walk: caught, so no one is asked anything, and remembered,
// so the directory services can send the running routine to its failure exit.
#pragma once

// Puts the trap's handler in place of the platform's current one (kept) and clears the flag.
void InstallDeviceErrorTrap();

// Puts the kept handler back. Every way out of a routine that installed the trap removes it.
void RemoveDeviceErrorTrap();

// Whether a device error happened since the last call; clears the flag.
bool TakeDeviceErrorFlag();
