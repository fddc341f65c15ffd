#pragma once
// launcher.lock: the byte-range lock that a running launcher, an install and a removal each hold
// for as long as they run, so that none of them works while another does.
#include <string>
#include <string_view>
#include <vector>

#include "text_result.h"
#include "zumrek/os/file.h"

namespace zumrek::desktop {

inline constexpr std::string_view kLauncherLockName = "launcher.lock";
inline constexpr std::string_view kNoSettingsFolderText = "Недоступна папка настроек.";
inline constexpr std::string_view kSettingsFolderDeniedText = "Нет доступа к папке настроек ZUMREK.";
inline constexpr std::string_view kLauncherRunningText = "Закрой лаунчер ZUMREK и повтори попытку.";
inline constexpr std::string_view kLockCheckFailedText = "Не удалось проверить, закрыт ли лаунчер.";

// The open handle of launcher.lock beside `settings_file`, holding the exclusive lock of its
// whole range; closing the handle releases it. The file is never truncated or deleted.
TextResult<os::Handle> acquire_launcher_lock(std::string_view settings_file);

// The warning lines of an install or a removal, in the order they arose.
class Warnings {
 public:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  // Lines joined by "\n", no line break at the end; "" when there are none.
  std::string joined() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace zumrek::desktop
