#include "platform/content_checksum.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/file_cache_hints.h"
#include "platform/files.h"
#include "platform/worker_threads.h"

namespace {

// One word into its lane.
inline void MixWord(std::uint64_t& lane, const char* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  lane = (lane ^ word) * 0xFF51AFD7ED558CCDu;
  lane ^= lane >> 29;
}

}  // namespace

std::uint64_t ChunkChecksum(const char* bytes, std::size_t count, std::uint64_t chunkIndex) {
  // 64-bit words mixed by multiplication in four lanes seeded with the chunk's place, word i
  // into lane i mod 4; the last piece of a word padded with zero bytes; the length and the
  // lanes mixed at the end. Four words at a time, each lane a variable of its own, so that the
  // four multiplications overlap.
  const std::uint64_t seed = (chunkIndex + 1) * 0xD6E8FEB86659FD93u;
  std::uint64_t lane0 = 0x9E3779B97F4A7C15u ^ seed, lane1 = 0xC2B2AE3D27D4EB4Fu ^ seed,
                lane2 = 0x165667B19E3779F9u ^ seed, lane3 = 0x27D4EB2F165667C5u ^ seed;
  const std::size_t words = count / 8;
  std::size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    const char* at = bytes + i * 8;
    MixWord(lane0, at);
    MixWord(lane1, at + 8);
    MixWord(lane2, at + 16);
    MixWord(lane3, at + 24);
  }
  std::uint64_t lanes[4] = {lane0, lane1, lane2, lane3};
  for (; i < words; ++i) MixWord(lanes[i & 3], bytes + i * 8);
  if (count % 8 != 0) {
    char last[8] = {};
    std::memcpy(last, bytes + words * 8, count % 8);
    MixWord(lanes[words & 3], last);
  }
  std::uint64_t mixed = (count + 1) * 0x9E3779B97F4A7C15u ^ chunkIndex;
  for (std::uint64_t lane : lanes) mixed = (mixed ^ lane) * 0xC4CEB9FE1A85EC53u ^ (mixed >> 31);
  return mixed ^ (mixed >> 33);
}

namespace {

// The most threads a checksum is read by. Unlike the transform's workers, which write and so
// contend for the file's lock and the disk queue, readers of cached pages go on gaining past
// four on a busy machine, where each of them gets only a share of a processor.
constexpr int MostReaders = 8;

// The chunks of chunkBytes from byte `start` up to byte `limit` (or to the end of the file,
// which may have grown since its size was taken as `size`), numbered from indexBase, summed by
// up to `readers` threads. Each reader takes the next chunk from a shared count until it meets
// one that ends short (the end of the file or of the region, or past them): a reader the system
// runs less than the others does fewer chunks, and the region is done when its chunks are, not
// when the slowest reader's fixed share is. Every chunk before the first short one is taken by
// some reader; one taken after it holds bytes only where the file grew meanwhile, which
// changes the sum as the growth does. With `drop`, each chunk's pages leave the cache once it
// is summed.
FileError SumOfRegion(FileHandle handle, std::uint64_t start, std::uint64_t limit,
                      std::size_t chunkBytes, std::uint64_t indexBase, std::int64_t size,
                      int readers, bool drop, std::uint64_t& sum) {
  const std::uint64_t bytes =
      std::min<std::uint64_t>(limit,
                              std::max<std::uint64_t>(static_cast<std::uint64_t>(size), start)) -
      start;
  const std::uint64_t chunks = bytes / chunkBytes + 1;
  readers = static_cast<int>(std::clamp<std::uint64_t>(
      static_cast<std::uint64_t>(readers), 1, std::min<std::uint64_t>(MostReaders, chunks)));
  std::atomic<std::uint64_t> next = 0;
  std::atomic<bool> failed = false;
  std::uint64_t sums[MostReaders] = {};
  FileError errors[MostReaders] = {};
  RunOnWorkerThreads(readers, [&](int r) {
    std::vector<char> chunk(chunkBytes);
    while (!failed) {
      const std::uint64_t index = next++;
      const std::uint64_t at = start + index * chunkBytes;
      if (at >= limit) break;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, limit - at));
      std::size_t got = 0;
      errors[r] = ReadFileAt(handle, at, chunk.data(), want, got);
      if (errors[r] != FileError::None) {
        failed = true;
        break;
      }
      if (got > 0) sums[r] += ChunkChecksum(chunk.data(), got, indexBase + index);
      if (drop) DropCachedRange(handle, at, got);
      if (got < chunkBytes) break;
    }
  });
  sum = 0;
  for (int r = 0; r < readers; ++r) {
    if (errors[r] != FileError::None) return errors[r];
    sum += sums[r];
  }
  return FileError::None;
}

}  // namespace

FileError ChunkedContentChecksum(FileHandle handle, const ContentChunks& chunks,
                                 std::uint64_t& checksum, int readers, AfterSumming afterSumming) {
  const bool drop = afterSumming == AfterSumming::Drop;
  const std::size_t firstBytes = std::max<std::size_t>(chunks.firstChunkBytes, 1);
  const std::size_t chunkBytes = std::max<std::size_t>(chunks.chunkBytes, 1);
  std::int64_t size = 0;
  if (FileError error = FileHandleSize(handle, size); error != FileError::None) return error;
  std::uint64_t before = 0;
  if (chunks.splitAt > 0) {
    FileError error =
        SumOfRegion(handle, 0, chunks.splitAt, firstBytes, 0, size, readers, drop, before);
    if (error != FileError::None) return error;
  }
  // The chunks before the split, as many as whole or part chunks of firstBytes cover it.
  const std::uint64_t indexBase = (chunks.splitAt + firstBytes - 1) / firstBytes;
  std::uint64_t after = 0;
  FileError error = SumOfRegion(handle, chunks.splitAt, UINT64_MAX, chunkBytes, indexBase, size,
                                readers, drop, after);
  // The cache keeps pages in units of up to 2 MiB and drops only whole ones: the units that
  // straddle two chunks, and the file grown meanwhile.
  if (drop) DropCachedRange(handle, 0, static_cast<std::uint64_t>(INT64_MAX));
  if (error != FileError::None) return error;
  checksum = before + after;
  return FileError::None;
}
