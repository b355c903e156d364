// LC_ALL as the programs a test starts find it, as long as the object lives; the value it had
// (or its absence) comes back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) {
    const char* before = std::getenv("LC_ALL");
    if (before != nullptr) before_ = before;
    setenv("LC_ALL", name, 1);
  }
  ~ScopedLocale() {
    if (before_) {
      setenv("LC_ALL", before_->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::optional<std::string> before_;
};
