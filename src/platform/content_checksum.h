// The content checksum of a file: a checksum made of chunks worked out apart, added up as a
// file is read in chunks on one thread or several.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_errors.h"
#include "platform/files.h"

// A checksum of a file's content made of parts worked out apart: the content is cut into
// chunks of one size from its start (the last one shorter, an empty file has none), a chunk's
// checksum depends only on its bytes and its place, and the file's is the sum of its chunks'
// (modulo 2^64). A reader that reads the chunks anyway, in any order, on several threads, adds
// up the same checksum without reading the file again. Any change of a byte, of the length, or of
// the order of chunks changes it, bar a chance of about 2^-64.
std::uint64_t ChunkChecksum(const char* bytes, std::size_t count, std::uint64_t chunkIndex);

// The chunks a file is cut into: for a file made of two parts with records of different
// lengths, chunks of firstChunkBytes from the start up to byte splitAt (the last of them ending
// there, shorter), then chunks of chunkBytes from splitAt to the end, numbered on in file
// order; with splitAt 0, chunks of chunkBytes throughout.
struct ContentChunks {
  std::uint64_t splitAt = 0;
  std::size_t firstChunkBytes = 1;
  std::size_t chunkBytes = 1;
};

// What becomes of the file's cached pages once a chunk has been summed.
enum class AfterSumming {
  KeepCached,  // read again later
  Drop,        // the last reading: each reader drops what it has read as it goes
};

// The sum of ChunkChecksum over the file's chunks (each size at least 1), as the file is now,
// read through the handle; by `readers` threads at once (1 to 8), each taking the next chunk
// not yet taken, so that a reader the system runs less than the others holds nobody up. With
// AfterSumming::Drop the pages read leave the file cache on the readers' threads while they
// read, rather than all at once on one thread when the file is removed.
FileError ChunkedContentChecksum(FileHandle handle, const ContentChunks& chunks,
                                 std::uint64_t& checksum, int readers = 1,
                                 AfterSumming afterSumming = AfterSumming::KeepCached);
