// The tmux driver itself: its server's socket lies under the temporary root as every other test
// file, and the pane runs in the locale the session asks for, not in the machine's own.
#include "support/tmux_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace {

// Sets a variable of this process for the scope, and puts it back as it was.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    const char* saved = getenv(name);
    if (saved != nullptr) saved_ = saved;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(TmuxSession, ItsSocketIsUnderTheTemporaryRootAndItsLocaleItsOwn) {
  const TemporaryDirectory root("znu-tmux-root");
  const ScopedVariable tmpdir("TMPDIR", root.path());
  // The machine's own locale, which the pane must not get.
  const ScopedVariable all("LC_ALL", "C");
  const ScopedVariable lang("LANG", "C");
  const struct {
    std::string locale;
    std::vector<std::string> environment;
    std::string shown;
  } cases[] = {{"C.UTF-8", {}, "[C.UTF-8]"}, {"C.UTF-8", {"LC_ALL=C"}, "[C]"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    TmuxOptions options;
    options.command = {"echo \"[$LC_ALL]\"; sleep 30"};
    options.locale = c.locale;
    options.environment = c.environment;
    TmuxSession session(options);
    EXPECT_TRUE(session.WaitForText(c.shown)) << session.Capture().Text();
    const std::string socket = session.Tmux({"display-message", "-p", "#{socket_path}"});
    EXPECT_EQ(socket.rfind(root.path() + "/", 0), 0u) << socket;
  }
}

}  // namespace
