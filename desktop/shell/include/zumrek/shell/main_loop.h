#pragma once
// Work for the main loop's thread, handed over from any thread.
namespace zumrek::shell {

// The shapes of GLib's GSourceFunc and GDestroyNotify, so that callers need not include GLib.
using MainLoopFunction = int (*)(void* data);
using MainLoopRelease = void (*)(void* data);

// Runs `function` (until it answers 0) and then `release` on the thread that owns the default
// main context: at once when the caller is that thread, otherwise queued for it. Unlike
// g_main_context_invoke it never runs them on the calling thread when no loop holds the context
// (before the loop starts or after it ended), where GTK and WebKit must not be touched.
void invoke_on_main_loop(MainLoopFunction function, void* data, MainLoopRelease release);

}  // namespace zumrek::shell
