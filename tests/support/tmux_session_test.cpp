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

TEST(TmuxSession, ItsSocketIsUnderTheTemporaryRootAndItsLocaleItsOwn) {
  const TemporaryDirectory root("znu-tmux-root");
  const char* saved = getenv("TMPDIR");
  const std::optional<std::string> previous =
      saved != nullptr ? std::optional<std::string>(saved) : std::nullopt;
  setenv("TMPDIR", root.path().c_str(), 1);
  // The machine's own locale, which the pane must not get.
  setenv("LC_ALL", "C", 1);
  setenv("LANG", "C", 1);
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
  if (previous) {
    setenv("TMPDIR", previous->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

}  // namespace
