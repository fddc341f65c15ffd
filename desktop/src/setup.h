#pragma once
// Start-up: the process's main, the set-up hook and the main window.
#include <string>

#include "text_result.h"
#include "zumrek/shell/app.h"

namespace zumrek::desktop {

inline constexpr std::string_view kMainWindowTitle = "Установка ZUMREK";
// The page's own background (its body and --ui-page), shown from the window's first frame.
inline constexpr std::string_view kMainWindowBackground = "#0c0c0f";

// Builds the configuration, then builds and runs the application; the process's exit code.
// `automation` lets a WebDriver drive the window (dev builds only).
int run_app(bool automation = false);

// The set-up hook: registers Installation and AppPaths, then opens the main window.
TextResult<void> setup_app(shell::AppHandle& app);

// Opens the one window "main", sized and placed by the window rule.
TextResult<void> create_main_window(shell::AppHandle& app, bool installer);

}  // namespace zumrek::desktop
