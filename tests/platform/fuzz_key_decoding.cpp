// Key decoding on arbitrary terminal input: it must always make progress once the wait for
// more bytes has ended, never read past the bytes, give at most two characters, and agree with
// itself whether or not more bytes could follow. Pasted text is skipped up to its end mark.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the locale and whether the terminal's description adds sequences
  // (one of them a prefix of a built-in form).
  const KeySequenceTable described = {
      {"\x1b[[Z9", std::string{'\0', 60}}, {"\x1bO", "o"}, {"\x1b[1;5", std::string{'\0', 72}}};
  const KeySequenceTable none;
  const KeyDecoderSetup setup{(data[0] & 2) != 0 ? described : none, (data[0] & 1) != 0};
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  bool insidePaste = false;
  while (!bytes.empty()) {
    if (insidePaste) {
      PasteScan scan = SkipPastedText(bytes);
      if (scan.consumed > bytes.size()) std::abort();
      if (!scan.ended && bytes.size() - scan.consumed >= 6) std::abort();  // kept too much
      if (scan.consumed == 0) break;  // only the start of an end mark is left
      bytes.remove_prefix(scan.consumed);
      insidePaste = !scan.ended;
      continue;
    }
    KeyDecoding partial = DecodeKeyBytes(bytes, false, setup);
    if (partial.consumed > bytes.size() || partial.text.size() > 2) std::abort();
    KeyDecoding decoding = DecodeKeyBytes(bytes, true, setup);
    if (decoding.consumed == 0 || decoding.consumed > bytes.size() || decoding.text.size() > 2)
      std::abort();
    if (partial.consumed != 0 &&
        (partial.consumed != decoding.consumed || partial.text != decoding.text))
      std::abort();
    if (decoding.form == KeyForm::PasteStart && !decoding.text.empty()) std::abort();
    insidePaste = decoding.form == KeyForm::PasteStart;
    bytes.remove_prefix(decoding.consumed);
  }
  return 0;
}
