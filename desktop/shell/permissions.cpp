#include "zumrek/shell/permissions.h"

namespace zumrek::shell {

bool is_framework_command(std::string_view name) { return name.starts_with("window.") || name.starts_with("event."); }

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative glob with one backtrack point: enough for `*` and linear in practice.
  std::size_t p = 0, l = 0, star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_own_origin(std::string_view uri, std::string_view origin) {
  return uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/';
}

bool is_permitted(std::span<const WindowPermission> permissions, std::string_view command,
                  std::string_view window_label, bool own_origin) {
  if (!own_origin) return false;
  for (const auto& entry : permissions) {
    if (entry.command == command && label_matches(entry.window, window_label)) return true;
  }
  return false;
}

}  // namespace zumrek::shell
