// Which framework commands the page may call, for which window and which origin.
#include "zumrek/shell/permissions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config.h"
#include "zumrek/shell/app_context.h"

namespace zumrek::desktop {
namespace {

namespace wc = shell::window_command;

// Checks the permission table and the functions that read it: which command, window label and
// origin get through, how label patterns match, and which addresses count as the page's own. This
// set is the expected list, written out separately from the table, so a command added to or
// dropped from the table fails the first test until the set is changed too.
const std::set<std::string_view> kTen = {
    wc::kListen,   wc::kUnlisten, wc::kClose,         wc::kDragToggleMaximize,  wc::kIsMaximized,
    wc::kMinimize, wc::kShow,     wc::kStartDragging, wc::kStartResizeDragging, wc::kToggleMaximize};

TEST(Permissions, ExactlyTheTenWindowCommandsForMain) {
  const auto permissions = window_permissions();
  // The count and the set work together: a repeated entry would vanish in the set, and only the
  // count would show it.
  ASSERT_EQ(permissions.size(), 10u);
  std::set<std::string_view> commands;
  for (const auto& entry : permissions) {
    EXPECT_EQ(entry.window, "main") << entry.command;
    commands.insert(entry.command);
  }
  EXPECT_EQ(commands, kTen);
}

TEST(Permissions, TheTenAreAllowedOnlyForMainOnItsOwnOrigin) {
  const auto permissions = window_permissions();
  for (std::string_view command : kTen) {
    EXPECT_TRUE(shell::is_permitted(permissions, command, "main", true)) << command;
    EXPECT_FALSE(shell::is_permitted(permissions, command, "main", false)) << command;
    // Near misses of the one allowed label: other case, a trailing space, extra letters on either
    // side, and empty.
    for (std::string_view label : {"other", "Main", "main ", "mainx", "", "xmain"}) {
      EXPECT_FALSE(shell::is_permitted(permissions, command, label, true)) << command << " on " << label;
    }
  }
}

TEST(Permissions, AnyOtherFrameworkCommandIsRefused) {
  const auto permissions = window_permissions();
  for (std::string_view command : {"window.set_title", "window.set_size", "window.maximize", "window.hide",
                                   "window.Close", "window.close ", "event.emit", "window."}) {
    // These count as framework commands although none is permitted, even the bare prefix and close
    // with a capital or a trailing space, so an unknown name under the prefix is refused and not
    // taken for one of the program's own.
    EXPECT_TRUE(shell::is_framework_command(command)) << command;
    EXPECT_FALSE(shell::is_permitted(permissions, command, "main", true)) << command;
  }
  // The program's own commands are not framework commands: the dispatcher gets them.
  for (std::string_view command : {"context", "install", "uninstall", "launch", "choose_gta", "install_progress"}) {
    EXPECT_FALSE(shell::is_framework_command(command)) << command;
  }
}

TEST(Permissions, LabelPatternsMatchWholeLabels) {
  struct Case {
    std::string_view pattern, label;
    bool match;
  };
  // A star stands for any run of characters, also an empty one: in a**b both take nothing and ab
  // matches. The whole label must be used up: in m*n against mains the s is left over, so it
  // fails.
  const Case cases[] = {
      {"main", "main", true}, {"main", "Main", false}, {"main", "main2", false}, {"main", "", false},
      {"*", "", true},        {"*", "anything", true}, {"m*n", "main", true},    {"m*n", "mains", false},
      {"*-*", "a-b", true},   {"*-*", "ab", false},    {"a**b", "ab", true},     {"*ain", "main", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell::label_matches(c.pattern, c.label), c.match) << c.pattern << " / " << c.label;
  }
}

TEST(Permissions, OwnOriginIsTheSchemeAndHostFollowedByAPath) {
  const std::string_view origin = shell::kOrigin;
  struct Case {
    std::string_view uri;
    bool own;
  };
  // The character after the host decides: a slash makes the address own, while a dot, a letter, a
  // port or the end does not. The data address contains the origin, but not at its start, so
  // searching for it anywhere in the text would be wrong.
  const Case cases[] = {
      {"zumrek://localhost/index.html", true},
      {"zumrek://localhost/", true},
      {"zumrek://localhost", false},
      {"zumrek://localhost.example/index.html", false},
      {"zumrek://localhostx/", false},
      {"zumrek://localhost:80/", false},
      {"https://localhost/index.html", false},
      {"about:blank", false},
      {"data:text/html,zumrek://localhost/", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::is_own_origin(c.uri, origin), c.own) << c.uri;
}

}  // namespace
}  // namespace zumrek::desktop
