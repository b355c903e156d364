// The place in the program's code from which a console operation was called. The fatal error
// report shows it as the failing operation's "address". Every operation that can fail takes it
// as a default argument, so it is filled in at the caller's line.
//
// Built on the compiler's __builtin_FILE and __builtin_LINE, which both g++ and clang 14 have
// (clang 14 with libstdc++ 12 has no usable std::source_location).
#pragma once

#include <cstdint>

struct CallSite {
  const char* file = "";
  std::uint32_t lineNumber = 0;

  static constexpr CallSite Current(const char* file = __builtin_FILE(),
                                    std::uint32_t line = __builtin_LINE()) {
    return CallSite{file, line};
  }
  constexpr const char* file_name() const { return file; }
  constexpr std::uint32_t line() const { return lineNumber; }
};
