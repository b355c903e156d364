// Key decoding on arbitrary terminal input: it must always make progress once the wait for
// more bytes has ended, never read past the bytes, and give at most two characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  SetKeyInputUtf8((data[0] & 1) != 0);
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  while (!bytes.empty()) {
    KeyDecoding partial = DecodeKeyBytes(bytes, false);
    if (partial.consumed > bytes.size() || partial.text.size() > 2) std::abort();
    KeyDecoding decoding = DecodeKeyBytes(bytes, true);
    if (decoding.consumed == 0 || decoding.consumed > bytes.size() || decoding.text.size() > 2)
      std::abort();
    if (partial.consumed != 0 && partial.consumed != decoding.consumed) std::abort();
    bytes.remove_prefix(decoding.consumed);
  }
  return 0;
}
