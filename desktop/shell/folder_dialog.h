#pragma once
// The system's folder chooser (GtkFileChooserNative), shown from the main loop for a command
// that waits on another thread.
#include <list>
#include <memory>
#include <mutex>

#include "zumrek/shell/app.h"

namespace zumrek::shell {

class GtkFolderPicker final : public FolderPicker {
 public:
  GtkFolderPicker() = default;
  GtkFolderPicker(const GtkFolderPicker&) = delete;
  GtkFolderPicker& operator=(const GtkFolderPicker&) = delete;

  [[nodiscard]] std::expected<std::optional<std::string>, std::string> pick_folder(const std::string& title) override;
  // On the main thread once the loop has ended: closes every open chooser and answers it as
  // cancelled, so that no command waits for a loop that no longer runs.
  void cancel_pending();

  struct Request;

 private:
  friend struct Request;
  void finish(const std::shared_ptr<Request>& request, std::optional<std::string> folder);

  std::mutex mutex_;
  bool stopped_ = false;
  std::list<std::shared_ptr<Request>> pending_;
};

}  // namespace zumrek::shell
