#include "zumrek/shell/main_loop.h"

#include <glib.h>

#include <type_traits>

namespace zumrek::shell {

static_assert(std::is_same_v<MainLoopFunction, GSourceFunc>);
static_assert(std::is_same_v<MainLoopRelease, GDestroyNotify>);

void invoke_on_main_loop(MainLoopFunction function, void* data, MainLoopRelease release) {
  if (g_main_context_is_owner(g_main_context_default())) {
    while (function(data)) {
    }
    if (release) release(data);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, function, data, release);
}

}  // namespace zumrek::shell
