// Hints to the system's file cache about how an open file's bytes are used. They change no
// content and no durability promise (only a sync makes data durable), and a system that refuses
// one is not an error, so they return nothing.
#pragma once

#include <cstdint>

#include "platform/files.h"

// Starts writing the cached changes of the byte range to the disk without waiting for them, so
// that a later sync finds little left to do.
void StartWriteback(FileHandle handle, std::uint64_t offset, std::uint64_t bytes);

// The byte range will not be read again: its cached pages may go now rather than crowd the
// cache (or be freed all at once when the file is removed).
void DropCachedRange(FileHandle handle, std::uint64_t offset, std::uint64_t bytes);
