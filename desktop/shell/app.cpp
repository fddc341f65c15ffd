// The GTK application: the event loop, the windows with their webviews, the asset scheme and the
// bridge between the pages and the command handler.
#include "zumrek/shell/app.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <list>

#include "bridge_script.h"
#include "folder_dialog.h"
#include "zumrek/shell/main_loop.h"

namespace zumrek::shell {
namespace {

// GLib hides debug messages by default; setting G_MESSAGES_DEBUG to this domain shows them.
constexpr const char* kLogDomain = "zumrek-shell";
// Must equal the detail after "::" in the signal name that create_window connects, or the page's
// messages would not reach on_message.
constexpr const char* kHandlerName = "zumrek";

// The text goes through "%s" because it can contain a command name sent by the page, which must
// not be read as a format string.
void log_debug(const std::string& text) { g_log(kLogDomain, G_LOG_LEVEL_DEBUG, "%s", text.c_str()); }

// Answers one page request on the main loop. The reply and the script context are handed to the
// main loop with the answer, so that they are released there and nowhere else.
class WebViewSink final : public ReplySink {
 public:
  // Takes its own references to the reply and the context, since the answer may come after the
  // signal handler that received them has returned.
  WebViewSink(WebKitScriptMessageReply* reply, JSCContext* context, std::string command)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        command_(std::move(command)) {}
  // post() sets reply_ to null, so a non-null value means that no answer was handed over. The
  // page's request is then rejected instead of staying open.
  ~WebViewSink() override {
    // Every responder delivers once, so nothing is left here; should it be, release it on the loop.
    if (reply_) post(Answer{false, std::string(kDroppedRequestText)});
  }

  // To be called at most once: post() moves both references out, and a second call would have none
  // to pass on.
  void deliver(Answer answer) override { post(std::move(answer)); }

 private:
  // Owns one reference to the reply and one to the context from post() until release(). It carries
  // plain pointers because it travels as the gpointer of a GLib callback.
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    std::string command;
    std::string envelope;
    bool ok;
  };

  void post(Answer answer) {
    // Answer{false, "malformed request"} becomes {"ok":false,"error":"malformed request"}; a
    // success carries "value" instead of "error".
    nlohmann::json envelope = answer.ok ? nlohmann::json{{"ok", true}, {"value", std::move(answer.value)}}
                                        : nlohmann::json{{"ok", false}, {"error", std::move(answer.value)}};
    // The exchange leaves both members null, which tells the destructor that nothing remains to be
    // sent. The replace handler turns invalid UTF-8 into the replacement character, where the
    // default would throw, possibly out of the destructor.
    auto* pending = new Pending{std::exchange(reply_, nullptr), std::exchange(context_, nullptr), command_,
                                envelope.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), answer.ok};
    // answer_on_loop frees nothing of Pending itself; that is left to release, which is passed
    // along with it.
    invoke_on_main_loop(&WebViewSink::answer_on_loop, pending, &WebViewSink::release);
  }

  // A rejection is sent as an ordinary return value too, so the page has to read "ok" in the
  // envelope to tell the two apart.
  static gboolean answer_on_loop(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    JSCValue* value = jsc_value_new_from_json(pending->context, pending->envelope.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
    log_debug("command " + pending->command + " answered: " + (pending->ok ? "resolved" : "rejected"));
    return G_SOURCE_REMOVE;
  }

  static void release(gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->context);
    delete pending;
  }

  // Both pointers are null once post() has run.
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
};

}  // namespace

// Signal handlers and the asset scheme get this object's address as their data, so it must not
// move. App holds it through a unique_ptr, and moving an App leaves the address as it was.
struct App::Impl final : WindowHost {
  // The handlers of the web view keep a pointer to this entry for as long as the window exists.
  struct Window {
    Impl* app = nullptr;
    std::string label;
    GtkWindow* gtk = nullptr;
    WebKitWebView* view = nullptr;
    bool resizable = true;
    bool maximizable = true;
    // The last primary press on the page, which a drag starts from.
    bool pressed = false;
    guint button = 0;
    double root_x = 0;
    double root_y = 0;
    guint32 time = 0;
  };

  std::shared_ptr<const AppContext> context;
  // Declared before the handle: outlives the command tasks that may wait on it.
  GtkFolderPicker folder_picker;
  std::unique_ptr<AppHandle> handle;
  SetupHook setup;
  WebKitWebContext* web_context = nullptr;
  GMainLoop* loop = nullptr;
  // A list, because adding or removing a window must not move the others, whose addresses the
  // signal handlers hold.
  std::list<Window> windows;
  std::uint64_t next_listener = 1;
  int exit_code = 0;
  // Set only in builds with ZUMREK_AUTOMATION; otherwise the views are created as not controlled
  // by automation.
  bool automation = false;
  // Becomes true after a failed set-up as well, so that on_automation_view does not wait for a
  // window that will not come.
  bool setup_ran = false;

  ~Impl() override {
    if (web_context) g_object_unref(web_context);
    if (loop) g_main_loop_unref(loop);
  }

  [[nodiscard]] std::expected<void, std::string> create_window(const WindowSettings& settings) override;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean run_setup(gpointer data);
#if ZUMREK_AUTOMATION
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data);
#endif

  void window_command(Window& window, const std::string& command, const nlohmann::json& args,
                      const Responder& responder);
};

namespace {

// Looks at the address the view has now, so it is asked again for each message. A view without an
// address counts as foreign.
bool is_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri && is_own_origin(uri, kOrigin);
}

// The caller owns the list and one reference to each pixbuf. An icon that is absent or cannot be
// decoded is left out, so the result can be null.
GList* icon_list(const AssetTable& icons) {
  GList* list = nullptr;
  for (const auto& entry : icons.entries) {
    auto bytes = icons.get(entry.key);
    if (!bytes) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) continue;
    bool loaded = gdk_pixbuf_loader_write(loader, bytes->data(), bytes->size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf)
      list = g_list_append(list, g_object_ref(pixbuf));
    else
      g_log(kLogDomain, G_LOG_LEVEL_WARNING, "window icon %s could not be loaded", std::string(entry.key).c_str());
    g_object_unref(loader);
  }
  return list;
}

// Gives no edge when the arguments are not an object, or the direction is missing, not a string or
// not in the table. The match is exact: "NorthWest" is found, "northwest" is not.
std::optional<GdkWindowEdge> edge_from(const nlohmann::json& args) {
  if (!args.is_object() || !args.contains("direction") || !args["direction"].is_string()) return std::nullopt;
  static constexpr std::pair<std::string_view, GdkWindowEdge> kEdges[] = {
      {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"North", GDK_WINDOW_EDGE_NORTH},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST},
      {"West", GDK_WINDOW_EDGE_WEST},
      {"East", GDK_WINDOW_EDGE_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST},
      {"South", GDK_WINDOW_EDGE_SOUTH},
      {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
  };
  const std::string direction = args["direction"].get<std::string>();
  for (const auto& [name, edge] : kEdges) {
    if (name == direction) return edge;
  }
  return std::nullopt;
}

}  // namespace

// Serves only addresses that begin with kOrigin. Whatever does not end with status 200 is finished
// as a not-found error, so the page gets no body in that case.
void App::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::string_view uri_text(uri ? uri : "");
  Served served;
  if (uri_text.starts_with(kOrigin)) served = serve_asset(*impl->context, path ? path : "/");
  if (served.status != 200) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // Copies the body, because WebKit may read the stream after this function has returned and
  // `served` is gone.
  GBytes* bytes = g_bytes_new(served.body.data(), served.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(served.body.size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, served.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served.mime.c_str());
  if (!served.content_security_policy.empty()) {
    soup_message_headers_append(headers, "Content-Security-Policy", served.content_security_policy.c_str());
  }
  // The response takes over the headers, so they are not freed here, unlike the response, the
  // stream and the bytes.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Expects an object such as {"command":"x","args":{}}. It returns TRUE on every path, which tells
// WebKit that the reply is taken care of, even when the answer comes later.
gboolean App::Impl::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
  auto* window = static_cast<Window*>(data);
  std::string command;
  nlohmann::json args = nlohmann::json::object();
  bool well_formed = false;
  // A value with no JSON form gives null here, and the message then counts as malformed.
  if (char* text = jsc_value_to_json(value, 0)) {
    // Parsing without exceptions gives a discarded value for bad text, which fails the is_object()
    // test; an exception must not unwind through GLib's C frames.
    auto message = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (message.is_object() && message.contains("command") && message["command"].is_string()) {
      command = message["command"].get<std::string>();
      // Without "args" the handler sees an empty object rather than null.
      if (message.contains("args")) args = message["args"];
      well_formed = true;
    }
  }
  // Made before the checks so that refusals reach the page by the same path as results.
  Responder responder(std::make_shared<WebViewSink>(reply, jsc_value_get_context(value), command));
  if (!well_formed) {
    responder.reject("malformed request");
    return TRUE;
  }
  log_debug("command " + command + " from window " + window->label);
  const bool own_page = is_own_page(window->view);
  if (is_framework_command(command)) {
    // The permission check needs the window's label and the origin as well as the command, so the
    // same command may be allowed in one window and refused in another.
    if (!is_permitted(window->app->context->permissions, command, window->label, own_page)) {
      responder.reject(not_allowed_text(command, window->label));
    } else {
      window->app->window_command(*window, command, args, responder);
    }
    return TRUE;
  }
  // The application's commands act on the user's files: a page of any other origin that the
  // view might have reached is no sender of them.
  if (!own_page) {
    responder.reject(not_allowed_text(command, window->label));
    return TRUE;
  }
  // The responder goes along with the request and keeps the reply alive, so the command may be
  // answered after this handler has returned.
  window->app->handle->handle_command(CommandRequest{command, std::move(args), window->label, responder});
  return TRUE;
}

// Each branch must answer exactly once, because the page waits for the reply.
void App::Impl::window_command(Window& window, const std::string& command, const nlohmann::json& args,
                               const Responder& responder) {
  namespace wc = window_command;
  if (command == wc::kClose) {
    // The answer is queued before the close, and the window is not used afterwards, since
    // on_destroy drops its list entry.
    responder.resolve(nullptr);
    gtk_window_close(window.gtk);
  } else if (command == wc::kStartDragging) {
    if (!window.pressed) return responder.reject("no pointer press to drag the window from");
    // GTK needs the button, the screen position and the time of the press to hand the drag to the
    // window manager; on_press has stored them.
    gtk_window_begin_move_drag(window.gtk, static_cast<gint>(window.button), static_cast<gint>(window.root_x),
                               static_cast<gint>(window.root_y), window.time);
    responder.resolve(nullptr);
  } else if (command == wc::kStartResizeDragging) {
    auto edge = edge_from(args);
    if (!edge) return responder.reject("invalid args `direction` for command `" + command + "`");
    // Only a bad direction is an error. A window that may not be resized, or has not been pressed
    // yet, resolves without any effect.
    if (window.resizable && window.pressed) {
      gtk_window_begin_resize_drag(window.gtk, *edge, static_cast<gint>(window.button),
                                   static_cast<gint>(window.root_x), static_cast<gint>(window.root_y), window.time);
    }
    responder.resolve(nullptr);
  } else if (command == wc::kToggleMaximize || command == wc::kDragToggleMaximize) {
    // A window that may not be maximized stays as it is.
    if (window.maximizable && window.resizable) {
      if (gtk_window_is_maximized(window.gtk))
        gtk_window_unmaximize(window.gtk);
      else
        gtk_window_maximize(window.gtk);
    }
    responder.resolve(nullptr);
  } else if (command == wc::kIsMaximized) {
    // gboolean is an int, so without the cast the page would receive 1 or 0 instead of true or
    // false.
    responder.resolve(static_cast<bool>(gtk_window_is_maximized(window.gtk)));
  } else if (command == wc::kMinimize) {
    gtk_window_iconify(window.gtk);
    responder.resolve(nullptr);
  } else if (command == wc::kShow) {
    gtk_widget_show_all(GTK_WIDGET(window.gtk));
    responder.resolve(nullptr);
  } else if (command == wc::kListen) {
    // The application emits no events; a listener only gets its number.
    responder.resolve(next_listener++);
  } else if (command == wc::kUnlisten) {
    // Nothing has to be forgotten, because listening stores no listener.
    responder.resolve(nullptr);
  } else {
    responder.reject(unknown_command_text(command));
  }
}

// Connected to the view, not to the top-level window. A page asks for a drag by a later message,
// when the GDK event is gone, so its details are copied here.
gboolean App::Impl::on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (event->type == GDK_BUTTON_PRESS || event->type == GDK_2BUTTON_PRESS) {
    window->pressed = true;
    window->button = event->button;
    // Root coordinates are relative to the screen, as the GTK drag functions expect, not to the
    // view.
    window->root_x = event->x_root;
    window->root_y = event->y_root;
    window->time = event->time;
  }
  return FALSE;  // the page gets the press as well
}

void App::Impl::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) {
    const char* uri = webkit_web_view_get_uri(view);
    log_debug(std::string("page loaded: ") + (uri ? uri : ""));
  }
}

void App::Impl::on_destroy(GtkWidget* widget, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // Erasing the entry ends the life of the Window, so pointers to it are invalid from here on.
  impl->windows.remove_if([widget](const Window& w) { return GTK_WIDGET(w.gtk) == widget; });
  if (impl->windows.empty()) {
    // The tasks that still run are told at once: a download in progress gives up its wait.
    impl->handle->begin_closing();
    // When run() destroys leftover windows the loop has already stopped, and this call then
    // changes nothing. begin_closing() runs a second time on that path, so it has to tolerate
    // repetition.
    g_main_loop_quit(impl->loop);
  }
}

// Both checks come before the list entry is added, so a refused request leaves no half-built
// window behind.
std::expected<void, std::string> App::Impl::create_window(const WindowSettings& settings) {
  for (const auto& existing : windows) {
    if (existing.label == settings.label) return std::unexpected("a window labelled \"" + settings.label + "\" exists");
  }
  if (!context->assets.find(settings.page)) return std::unexpected("no page " + settings.page + " in the asset table");

  Window& window = windows.emplace_back();
  window.app = this;
  window.label = settings.label;
  window.resizable = settings.resizable;
  window.maximizable = settings.maximizable;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Injected at document start so that the bridge exists before the page's own scripts run, and
  // only into the top frame, so embedded frames do not get it.
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive without a receiver.
  g_signal_connect(content, "script-message-with-reply-received::zumrek", G_CALLBACK(&Impl::on_message), &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

  // Built with g_object_new because the context, the content manager and the automation flag can
  // only be set while the view is constructed.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                            content, "is-controlled-by-automation", automation, nullptr));
  // The view holds its own reference to the content manager.
  g_object_unref(content);
  window.view = WEBKIT_WEB_VIEW(view);
  g_signal_connect(view, "button-press-event", G_CALLBACK(&Impl::on_press), &window);
  g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), nullptr);

  // Rounds to the nearest pixel instead of cutting off: 799.6 becomes 800.
  const int width = static_cast<int>(std::lround(settings.width));
  const int height = static_cast<int>(std::lround(settings.height));
  GtkWidget* gtk = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window.gtk = GTK_WINDOW(gtk);
  gtk_window_set_title(window.gtk, settings.title.c_str());
  gtk_window_set_decorated(window.gtk, settings.decorations);
  gtk_window_set_resizable(window.gtk, settings.resizable);
  gtk_window_set_default_size(window.gtk, width, height);
  // GTK sizes a window that is not resizable by what its content requests and ignores the default
  // size, so the view itself asks for width and height. For a resizable window -1 sets no request,
  // which lets the user make it smaller.
  gtk_widget_set_size_request(view, settings.resizable ? -1 : width, settings.resizable ? -1 : height);
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(std::lround(settings.min_width));
  hints.min_height = static_cast<int>(std::lround(settings.min_height));
  gtk_window_set_geometry_hints(window.gtk, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GList* icons = icon_list(context->icons)) {
    gtk_window_set_icon_list(window.gtk, icons);
    // The window has taken its own references to the icons, so the list and those from icon_list()
    // are dropped.
    g_list_free_full(icons, g_object_unref);
  }
  // Painted before the page's first frame, so a start never flashes the toolkit's light grey.
  GdkRGBA background;
  // An empty or unreadable colour leaves the toolkit's default. The view and the window are
  // coloured separately, since the window can show before or around the view.
  if (!settings.background.empty() && gdk_rgba_parse(&background, settings.background.c_str())) {
    webkit_web_view_set_background_color(window.view, &background);
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: " + settings.background + "; }";
    if (gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr)) {
      gtk_style_context_add_provider(gtk_widget_get_style_context(gtk), GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    g_object_unref(css);
  }
  gtk_container_add(GTK_CONTAINER(gtk), view);
  gtk_window_move(window.gtk, static_cast<int>(std::lround(settings.x)), static_cast<int>(std::lround(settings.y)));
  // Gets the Impl rather than the Window, because the handler removes the Window from the list.
  g_signal_connect(gtk, "destroy", G_CALLBACK(&Impl::on_destroy), this);

  // Realizing creates the GdkWindow without showing it, so the allowed functions are set before
  // the window manager first sees the window.
  gtk_widget_realize(gtk);
  if (GdkWindow* gdk = gtk_widget_get_window(gtk)) {
    // GDK_FUNC_ALL with other bits set means every function except those.
    int functions = GDK_FUNC_ALL;
    // For a window that is resizable but not maximizable the value is GDK_FUNC_ALL |
    // GDK_FUNC_MAXIMIZE, which allows everything but maximizing.
    if (!settings.maximizable) functions |= GDK_FUNC_MAXIMIZE;
    if (!settings.resizable) functions |= GDK_FUNC_RESIZE;
    if (functions != GDK_FUNC_ALL) gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
  }
  // The address must start with kOrigin: on_scheme_request serves nothing else, and is_own_page()
  // judges the page's commands by it.
  const std::string uri = std::string(kOrigin) + settings.page;
  webkit_web_view_load_uri(window.view, uri.c_str());
  gtk_widget_show_all(gtk);
  return {};
}

// Runs once, from the idle callback that run() adds, so the hook can open windows while the loop
// is already running. An empty hook counts as success.
gboolean App::Impl::run_setup(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  auto done = impl->setup ? impl->setup(*impl->handle) : std::expected<void, std::string>();
  impl->setup_ran = true;
  if (!done) {
    std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
    impl->exit_code = 101;
    // Windows that the hook opened before it failed are still there; run() destroys them after the
    // loop ends.
    g_main_loop_quit(impl->loop);
  }
  return G_SOURCE_REMOVE;
}

#if ZUMREK_AUTOMATION
// A WebDriver session drives the window that is already open rather than a new one.
void App::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->context->product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that cannot be read stay 0, so "1.2" is reported as 1.2.0.
  std::sscanf(impl->context->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_view), impl);
}

WebKitWebView* App::Impl::on_automation_view(WebKitAutomationSession*, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  // A session may ask before the set-up hook has run and opened the window: let it run first.
  while (impl->windows.empty() && !impl->setup_ran) g_main_context_iteration(nullptr, TRUE);
  return impl->windows.empty() ? nullptr : impl->windows.front().view;
}
#endif

// Takes effect only in builds with ZUMREK_AUTOMATION; elsewhere the stored value is not used.
AppBuilder& AppBuilder::automation(bool allowed) {
  automation_ = allowed;
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

// Moves the set-up hook and the command handler out of the builder, so a builder serves for one
// application. On failure no App exists and the error text says why.
std::expected<App, std::string> AppBuilder::build(std::shared_ptr<const AppContext> context) {
  if (!context) return std::unexpected(std::string("no application context"));
  // Absolute window positions and the pointer's monitor need X11 (XWayland on a Wayland session).
  gdk_set_allowed_backends("x11");
  // Set before GTK is initialised, which takes the program name for the windows' class.
  g_set_prgname(context->package_name.c_str());
  g_set_application_name(context->product_name.c_str());
  // Unlike gtk_init, the check variant returns when no display can be opened, so the caller can
  // report it.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("cannot open the X11 display"));

  auto impl = std::make_unique<App::Impl>();
  impl->context = context;
  impl->setup = std::move(setup_);
  impl->handle = std::make_unique<AppHandle>(context);
  impl->handle->set_command_handler(std::move(handler_));
  // The handle gets plain pointers to the Impl and its folder picker; both stay valid because the
  // Impl is only handed on through its unique_ptr.
  impl->handle->set_window_host(impl.get());
  impl->handle->set_folder_picker(&impl->folder_picker);
  // The installer keeps nothing between runs: no cookies, caches or storage on disk.
  impl->web_context = webkit_web_context_new_ephemeral();
  const std::string scheme(kAssetScheme);
  webkit_web_context_register_uri_scheme(impl->web_context, scheme.c_str(), &App::Impl::on_scheme_request, impl.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
  // Makes WebKit treat the pages as a secure context, as it does with https; the next call lets
  // the scheme take part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
#if ZUMREK_AUTOMATION
  impl->automation = automation_;
  if (automation_) {
    webkit_web_context_set_automation_allowed(impl->web_context, TRUE);
    g_signal_connect(impl->web_context, "automation-started", G_CALLBACK(&App::Impl::on_automation_started),
                     impl.get());
  }
#endif
  impl->loop = g_main_loop_new(nullptr, FALSE);
  return App(std::move(impl));
}

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
// The moves and the destructor are defaulted here, where Impl is complete, because unique_ptr
// needs the full type to delete it.
App::~App() = default;

// Blocks until the last window is destroyed or the set-up fails, then returns 0 or the code that
// run_setup stored.
int App::run() {
  g_idle_add(&Impl::run_setup, impl_.get());
  g_main_loop_run(impl_->loop);
  // After a failed set-up no window has been destroyed yet, so on_destroy has not told the tasks
  // to stop.
  impl_->handle->begin_closing();
  // A command task may be waiting for an answer from the folder dialog, which can no longer come
  // once the loop has stopped.
  impl_->folder_picker.cancel_pending();
  // Windows that are still open (after a failed set-up) go before the handle they report to.
  while (!impl_->windows.empty()) gtk_widget_destroy(GTK_WIDGET(impl_->windows.front().gtk));
  // The display hears of the destroyed windows now, not when the process ends: until the tasks
  // still running have finished, nothing of the window stays on the screen.
  if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
  return impl_->exit_code;
}

}  // namespace zumrek::shell
