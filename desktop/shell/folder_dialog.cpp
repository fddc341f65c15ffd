#include "folder_dialog.h"

#include <gtk/gtk.h>

#include <future>

#include "zumrek/shell/main_loop.h"

namespace zumrek::shell {

struct GtkFolderPicker::Request {
  GtkFolderPicker* owner = nullptr;
  std::string title;
  std::promise<std::optional<std::string>> answer;
  bool done = false;                       // under the owner's mutex
  GtkFileChooserNative* dialog = nullptr;  // main thread only

  static gboolean show(gpointer data);
  static void on_response(GtkNativeDialog* dialog, gint response, gpointer data);
};

namespace {

void release_request(gpointer data) { delete static_cast<std::shared_ptr<GtkFolderPicker::Request>*>(data); }

}  // namespace

std::expected<std::optional<std::string>, std::string> GtkFolderPicker::pick_folder(const std::string& title) {
  auto request = std::make_shared<Request>();
  request->owner = this;
  request->title = title;
  std::future<std::optional<std::string>> answer = request->answer.get_future();
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return std::unexpected(std::string("the application is closing"));
    pending_.push_back(request);
  }
  invoke_on_main_loop(&Request::show, new std::shared_ptr<Request>(request), &release_request);
  return answer.get();
}

gboolean GtkFolderPicker::Request::show(gpointer data) {
  const std::shared_ptr<Request>& request = *static_cast<std::shared_ptr<Request>*>(data);
  {
    std::lock_guard lock(request->owner->mutex_);
    if (request->done) return G_SOURCE_REMOVE;
  }
  // No owner window, no starting folder, no filters.
  request->dialog = gtk_file_chooser_native_new(request->title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                nullptr, nullptr);
  g_signal_connect_data(
      request->dialog, "response", G_CALLBACK(&Request::on_response), new std::shared_ptr<Request>(request),
      [](gpointer d, GClosure*) { release_request(d); }, GConnectFlags(0));
  // Not modal: the loop goes on while the chooser is open.
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(request->dialog));
  return G_SOURCE_REMOVE;
}

void GtkFolderPicker::Request::on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::shared_ptr<Request> request = *static_cast<std::shared_ptr<Request>*>(data);
  std::optional<std::string> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      folder = std::string(name);
      g_free(name);
    }
  }
  request->dialog = nullptr;
  request->owner->finish(request, std::move(folder));
  g_object_unref(dialog);
}

void GtkFolderPicker::finish(const std::shared_ptr<Request>& request, std::optional<std::string> folder) {
  std::lock_guard lock(mutex_);
  if (request->done) return;
  request->done = true;
  request->answer.set_value(std::move(folder));
  pending_.remove(request);
}

void GtkFolderPicker::cancel_pending() {
  std::list<std::shared_ptr<Request>> open;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    open = pending_;
  }
  for (const auto& request : open) {
    if (GtkFileChooserNative* dialog = std::exchange(request->dialog, nullptr)) {
      g_signal_handlers_disconnect_matched(dialog, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr,
                                           reinterpret_cast<gpointer>(&Request::on_response), nullptr);
      gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog));
      g_object_unref(dialog);
    }
    finish(request, std::nullopt);
  }
}

}  // namespace zumrek::shell
