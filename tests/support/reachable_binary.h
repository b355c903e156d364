// A program path that every user of the machine can run, for tests that start the program as
// another user (nobody, a made-up owner).
//
// A build tree in a private home (a checkout under /root, mode 700) is out of other users'
// reach: such a user's exec fails with status 127 and the test would fail for a reason of the
// machine, not of the program. ReachableByAnyUser gives the binary itself when others may
// search every directory above it and read and run it, and otherwise a copy of it, made once
// per test process in a directory of the temporary root that others may enter (named as the
// binary, so the program's process keeps its name), removed when the process ends.
#pragma once

#include <string>

// True when users other than the owner may search every directory above the path and read and
// run the file itself, by the permission bits for others.
bool OpenToEveryUser(const std::string& path);

// The binary, or a copy of it that every user can run; throws std::runtime_error when no copy
// can be made.
std::string ReachableByAnyUser(const std::string& binary);
