/*
 * Runs the GTK window around a web view: create() prepares the process and an Impl, and run()
 * builds the window, loads the page and stays in the GTK loop until the window goes. Calls from
 * the page come in through on_script_message, go either to HostCalls or to the invoke option, and
 * return through a PageReply. Work from other threads reaches the loop through gtk::on_main. The
 * ways of closing meet in exit_requested, which keeps the ExitRequested event to a single run, and
 * on_destroy clears the window and view pointers that queued tasks test.
 */
#include "platform/gtk_host.hpp"

#include <glib-unix.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/gtk_support.hpp"
#include "platform/host_calls.hpp"

namespace velmora::platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace gtk {

// Off the loop's thread the task is queued and this returns before it has run, so a caller must
// not count on its effect. Tasks queued from one thread run in the order they came, but a direct
// call on the loop's thread overtakes those still waiting.
void on_main(std::function<void()> task) {
  // Directly only on the thread that runs the loop. (g_main_context_invoke would also run
  // it directly on any thread that finds the loop not yet running, before the window exists.)
  if (g_main_context_is_owner(g_main_context_default())) return task();
  auto* heap = new std::function<void()>(std::move(task));
  GSource* source = g_idle_source_new();
  // An idle source starts at a low priority, behind redrawing. The default priority keeps answers
  // and events from waiting until the window has nothing else to do.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // The task runs once. Removing the source also calls the destroy function below, which
        // frees the heap copy, so it is freed even if the source is destroyed before it ran.
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

}  // namespace gtk

// The window's state, owned by GtkHost through a shared pointer. GTK and WebKit signal handlers
// get it as a raw pointer, so the window must be destroyed before it; tasks posted by the host's
// public methods hold a weak pointer instead.
struct GtkHost::Impl {
  HostOptions options;
  std::weak_ptr<Impl> weak_self;  // for tasks that may come after the host is gone
  // register_schemes hands the address of this member to the web context, so it has to stay in
  // place while pages can be requested.
  gtk::AppPage page;
  std::shared_ptr<gtk::GtkDialogs> dialogs;
  std::unique_ptr<HostCalls> host_calls;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  GtkWidget* notice = nullptr;
  // True between the commit of an application page and the start of the next load. Calls from the
  // page are refused and events to it dropped while it is false.
  bool page_committed = false;
  std::deque<std::chrono::steady_clock::time_point> page_crashes;  // within the last window
  // Set by the first request to close, whichever way it comes; later requests neither run the
  // ExitRequested event again nor change exit_code.
  bool exit_requested = false;
  bool restart_requested = false;
  int exit_code = 0;
  std::vector<guint> signal_sources;

  const AssetTable* assets() const { return options.assets ? options.assets : &embedded_assets(); }
  void run_event(RunEvent event) {
    if (options.on_run_event) options.on_run_event(event);
  }
  void request_exit(int code);
  void build_window();

  // For the window benchmark (VELMORA_REPORT_DASHBOARD_PAINT set): once the dashboard's two
  // loads have been answered, the line "Dashboard çizildi" on stderr after the page's next
  // two frames, which draw the figures.
  bool report_dashboard = std::getenv("VELMORA_REPORT_DASHBOARD_PAINT") != nullptr;
  int dashboard_answers = 0;
  void dashboard_answered();
};

// The page process's crashes that make the window give the page up, and their window.
inline constexpr std::size_t kPageCrashesAllowed = 3;
inline constexpr std::chrono::minutes kPageCrashWindow{5};

namespace {

using Impl = GtkHost::Impl;

// The page's promise for one call, answered once from any thread. Should the core drop
// the reply unanswered, the page still gets a rejection rather than waiting for ever.
class PageReply {
 public:
  // Runs inside the message handler, whose reply and context are borrowed. The references taken
  // here let the answer come long after that handler has returned.
  PageReply(WebKitScriptMessageReply* reply, JSCContext* context, std::string name)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        name_(std::move(name)) {}
  PageReply(const PageReply&) = delete;
  PageReply& operator=(const PageReply&) = delete;
  // Runs when the last copy of the reply callable is gone, so no send() can still be racing with
  // it. The references are dropped on the loop's thread because the last copy may die on another
  // one.
  ~PageReply() {
    if (!answered_.load())
      send(reject_answer(fmt::format("Komut yanıt vermeden sona erdi: {}", name_)));
    gtk::on_main([reply = reply_, context = context_] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

  void send(std::string answer) {
    // The exchange makes the first answer win: of two threads calling at once, one reads false and
    // goes on, the other reads true and returns.
    if (answered_.exchange(true)) return;
    // The task holds references of its own: it may run after this object is gone.
    gtk::on_main([reply = webkit_script_message_reply_ref(reply_),
                  context = JSC_CONTEXT(g_object_ref(context_)), answer = std::move(answer)] {
      // The script value is created inside the task, since the page's context may be used on the
      // loop's thread only. The JSON answer travels as a plain string.
      JSCValue* value = jsc_value_new_string(context, answer.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string name_;
  std::atomic<bool> answered_{false};
};

// Checks who is calling, takes the JSON apart into a name and arguments, and passes them on with a
// callable that settles the page's promise. TRUE on each path tells WebKit that the reply is taken
// care of, now or later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const char* uri = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
  // The address alone is not enough: during a navigation it can already name the new page while
  // the old one still runs. page_committed closes that gap.
  if (!uri || !gtk::is_app_uri(uri) || !self->page_committed) {
    webkit_script_message_reply_return_error_message(reply, "Yalnızca uygulama sayfası çağırabilir");
    return TRUE;
  }
  // A value with no JSON form, such as undefined, gives null here. The empty text then fails to
  // parse, and since exceptions are turned off the result is a discarded value, which the object
  // test below rejects.
  gchar* text = jsc_value_to_json(value, 0);
  json call = json::parse(text ? text : "", nullptr, false);
  g_free(text);
  auto cmd = call.is_object() ? call.find("cmd") : call.end();
  if (!call.is_object() || cmd == call.end() || !cmd->is_string()) {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value),
                                            reject_answer("Geçersiz komut çağrısı").c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
  }
  std::string name = cmd->get<std::string>();
  auto args = call.find("args");
  // A call without args gets an empty object, so the receiver has JSON to parse in both cases.
  // Broken UTF-8 in the arguments is replaced instead of throwing out of a C callback.
  std::string args_json = args == call.end()
                              ? std::string("{}")
                              : args->dump(-1, ' ', false, json::error_handler_t::replace);

  // Copies of the callable below share this one object. However often the callable is copied, the
  // page gets one answer, and a rejection once the last copy is dropped unused.
  auto page_reply = std::make_shared<PageReply>(reply, jsc_value_get_context(value), name);
  Reply answer = [page_reply](std::string answer_json) { page_reply->send(std::move(answer_json)); };
  if (self->report_dashboard && (name == "get_dashboard_stats" || name == "list_weddings"))
    answer = [page_reply, self](std::string answer_json) {
      page_reply->send(std::move(answer_json));
      gtk::on_main([self] { self->dashboard_answered(); });
    };
  // The prefix decides the route: names that carry it are served by the window's own HostCalls,
  // the others by the program's invoke function if one was given.
  if (std::string_view(name).starts_with(kHostCallPrefix)) {
    self->host_calls->handle(name, args_json, std::move(answer));
  } else if (self->options.invoke) {
    self->options.invoke(std::move(name), std::move(args_json), std::move(answer));
  } else {
    answer(reject_answer(fmt::format("Command {} not found", name)));
  }
  return TRUE;
}

// Gives "mailto" for "mailto:a@b" and an empty string when there is no colon. The log line for a
// blocked navigation uses it to leave out the rest of the address.
std::string scheme_of(std::string_view uri) {
  size_t colon = uri.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(uri.substr(0, colon));
}

// Keeps the view on the application page. A response is judged by its type; a navigation or
// new-window request is judged by its address and either used, handed to the desktop or dropped.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // Nothing is ever downloaded into the window.
    if (!webkit_response_policy_decision_is_mime_type_supported(
            WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // FALSE leaves the decision to WebKit's default handling, which shows a type it supports.
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A request for a new window fails this test even with an application address, so it goes on to
  // be ignored below and no second window opens.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && gtk::is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  if (url_allowed(uri, self->options.grants.url_patterns)) {
    // The link takes the same route as a page's own host:open_url call. No page promise waits for
    // the outcome, hence the empty reply.
    self->host_calls->handle("host:open_url", json{{"url", uri}}.dump(), [](std::string) {});
  } else {
    std::fprintf(stderr, "Pencere dışına gezinme engellendi (%s:)\n", scheme_of(uri).c_str());
  }
  return TRUE;
}

// A load first clears the flag and sets it again at the commit, from the address that was really
// committed. A redirect in between leaves it false.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (event == WEBKIT_LOAD_STARTED) self->page_committed = false;
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    self->page_committed = uri && gtk::is_app_uri(uri);
  }
}

// Refuses requests such as camera, microphone or location without asking the user; TRUE ends the
// signal here.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_restart_clicked(GtkInfoBar*, gint, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // Set before the exit request, because that call destroys the window and ends the loop, after
  // which run() reads this flag and returns kRestartRequested in place of the exit code.
  self->restart_requested = true;
  self->request_exit(0);
}

// The page has been given up: a notice above it, with a button that starts the program anew.
void show_page_notice(Impl& self) {
  // Further crashes find the notice already there and add no second one. The window can also be
  // gone by now.
  if (self.notice || !self.window) return;
  self.notice = gtk_info_bar_new_with_buttons("Yeniden başlat", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_info_bar_set_message_type(GTK_INFO_BAR(self.notice), GTK_MESSAGE_ERROR);
  GtkWidget* label = gtk_label_new(std::string(kPageGaveUpText).c_str());
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(self.notice))), label);
  g_signal_connect(self.notice, "response", G_CALLBACK(on_restart_clicked), &self);
  // build_window made this box the window's single child and packed the view from its end, which
  // leaves the top free for the notice.
  GtkWidget* box = gtk_bin_get_child(GTK_BIN(self.window));
  gtk_box_pack_start(GTK_BOX(box), self.notice, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), self.notice, 0);
  gtk_widget_show_all(self.notice);
}

// A page process that dies is started again with a reload, until it has died
// kPageCrashesAllowed times within kPageCrashWindow: then the window says so.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  const auto now = std::chrono::steady_clock::now();
  self->page_crashes.push_back(now);
  // The crash just recorded counts too. With crashes at 0, 2 and 4 minutes three remain and the
  // page is given up; at 0, 4 and 6 minutes the first is six minutes old, is dropped, and the two
  // left lead to a reload.
  while (!self->page_crashes.empty() && now - self->page_crashes.front() > kPageCrashWindow)
    self->page_crashes.pop_front();
  if (self->page_crashes.size() >= kPageCrashesAllowed) {
    std::fputs("Sayfa süreci yine sona erdi; sayfa yeniden yüklenmiyor\n", stderr);
    show_page_notice(*self);
    return;
  }
  std::fputs("Sayfa süreci sona erdi; sayfa yeniden yükleniyor\n", stderr);
  webkit_web_view_reload(view);
}

// Only copy and paste (in text fields and selections): no reload, which would drop the
// page's pending undoable deletions, no navigation, no inspector.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Entries are collected first and removed after the walk, since removing one changes the very
  // list that the loop is following.
  std::vector<WebKitContextMenuItem*> dropped;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    switch (webkit_context_menu_item_get_stock_action(entry)) {
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        break;
      default:
        dropped.push_back(entry);
    }
  }
  for (WebKitContextMenuItem* entry : dropped) webkit_context_menu_remove(menu, entry);
  return webkit_context_menu_get_n_items(menu) == 0;  // TRUE: no menu at all
}

// Cancels downloads that start by another route than the response decision in on_decide_policy.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// The user closes the window. The flag is set before the event runs, so a listener that asks for
// an exit in turn does not set off the event again; exit_code keeps its zero.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!self->exit_requested) {
    self->exit_requested = true;
    self->run_event(RunEvent::ExitRequested);
  }
  return FALSE;  // let the window go
}

// Every way of destroying the window ends here. Clearing both pointers lets tasks still in the
// queue see that there is nothing left to act on.
void on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  self->window = nullptr;
  self->view = nullptr;
  // The level is zero when ~GtkHost destroys a window outside the loop, and there gtk_main_quit
  // would have no loop to end.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// GLib calls this from the main loop and not inside the signal handler itself, so GTK calls are
// allowed. The source stays installed because run() removes it by its id later.
gboolean on_unix_signal(gpointer data) {
  static_cast<Impl*>(data)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

// The window icon: the embedded picture named in the configuration, at its size.
GdkPixbuf* window_icon(const AssetTable& assets, const WindowConfig& config) {
  // An empty name would be found in every asset path and pick the first image, so it means no
  // icon.
  if (config.icon.empty() || config.icon_size <= 0) return nullptr;
  for (const Asset& asset : assets.files()) {
    if (asset.path.find(config.icon) == std::string_view::npos || !asset.mime.starts_with("image/"))
      continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The size has to be set before the first bytes are written, as the loader applies it once it
    // has read the picture's dimensions.
    gdk_pixbuf_loader_set_size(loader, config.icon_size, config.icon_size);
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(asset.data.data()),
                                asset.data.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      icon = gdk_pixbuf_loader_get_pixbuf(loader);
      // The loader owns the picture it returns. This extra reference keeps it alive past the unref
      // below and passes to the caller, who must release it.
      if (icon) g_object_ref(icon);
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return icon;
  }
  return nullptr;
}

// Makes the folder and its parents, then limits the folder itself to its owner, also when it
// existed before. The path comes back so that calls can be nested.
fs::path private_folder(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  ::chmod(path.c_str(), 0700);
  return path;
}

}  // namespace

void GtkHost::Impl::dashboard_answered() {
  // Acts on exactly the second answer: the first makes the count 1 and later ones, as after a
  // reload, make it 3 or more. The view may be gone by then.
  if (++dashboard_answers != 2 || !view) return;
  // The first animation callback runs before its frame is painted, and the second one a frame
  // later. WebKit waits for the promise, so the completion function below comes after both.
  webkit_web_view_call_async_javascript_function(
      view,
      "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));"
      "return true;",
      -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, nullptr))
          g_object_unref(value);
        std::fputs("Dashboard çizildi\n", stderr);
        std::fflush(stderr);
      },
      nullptr);
}

// Must run on the loop's thread. The first caller's code is kept and the ExitRequested event runs
// while the window still exists; a later call just goes on to the closing step.
void GtkHost::Impl::request_exit(int code) {
  if (!exit_requested) {
    exit_requested = true;
    exit_code = code;
    run_event(RunEvent::ExitRequested);
  }
  if (window) {
    // on_destroy runs inside this call, clears the pointers and quits the loop, so the window is
    // null afterwards.
    gtk_widget_destroy(window);
  } else if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

void GtkHost::Impl::build_window() {
  const WindowConfig& config = options.window;
  WebKitWebsiteDataManager* manager = nullptr;
  // Without a data folder the page's storage lives in memory and ends with the program.
  if (options.data_dir.empty()) {
    manager = webkit_website_data_manager_new_ephemeral();
  } else {
    // The parent folder is closed to others first, so the data and cache folders are made inside
    // one that already has its restricted mode.
    fs::path storage = private_folder(options.data_dir / "webview");
    std::string data_dir = private_folder(storage / "data").string();
    std::string cache_dir = private_folder(storage / "cache").string();
    manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                              "base-cache-directory", cache_dir.c_str(), nullptr);
  }
  context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
  // Filled in before the schemes are registered, because their handlers read it through the
  // pointer passed on the next line.
  page = {assets(), options.service_addresses, options.dark};
  gtk::register_schemes(context, &page, &options.file_roots);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so that no message can arrive while nobody
  // listens. The signal's detail and the registered name must stay the same word.
  g_signal_connect(content, "script-message-with-reply-received::velmora",
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "velmora", nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "allow-file-access-from-file-urls", FALSE, "allow-universal-access-from-file-urls", FALSE,
      "allow-modal-dialogs", FALSE, "enable-back-forward-navigation-gestures", FALSE,
      // One page that never navigates: nothing for a back-forward page cache to keep.
      "enable-page-cache", FALSE, nullptr);
  // A form-and-list page gains nothing from GPU compositing, which costs a hundred
  // megabytes of memory and, with some drivers, an empty window.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  // The context and the content manager can be given to a view only while it is constructed, hence
  // the generic constructor with properties.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content, "settings", settings,
                                      nullptr));
  g_object_unref(content);
  g_object_unref(settings);

  // In the dark theme the window is dark from the first frame, not only once the page has
  // read the settings.
  const unsigned rgb = options.dark ? kDarkBackgroundRgb : config.background_rgb;
  // Splits 0xRRGGBB into fractions: 0x1e2a38 gives 30, 42 and 56, divided by 255 about 0.12, 0.16
  // and 0.22.
  GdkRGBA background{((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0,
                     (rgb & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);
  // The minimum is set on the view, and the window cannot shrink below what its content asks for.
  gtk_widget_set_size_request(GTK_WIDGET(view), config.min_width, config.min_height);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);

  window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  if (!config.label.empty()) gtk_window_set_role(GTK_WINDOW(window), config.label.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GtkCssProvider* css = gtk_css_provider_new();
  // Six digits with leading zeros: 0x00ff10 must become #00ff10, as the shorter #ff10 would not
  // mean the same colour.
  std::string rule = fmt::format("window {{ background-color: #{:06x}; }}", rgb);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  if (GdkPixbuf* icon = window_icon(*assets(), config)) {
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

  // The dialogs take the window as their parent, so it has to exist before them, and they before
  // the HostCalls that uses them.
  dialogs = std::make_shared<gtk::GtkDialogs>(GTK_WINDOW(window));
  // "host:exit" ends the program exactly as closing the window does.
  host_calls = std::make_unique<HostCalls>(
      dialogs, options.opener ? options.opener : std::make_shared<SystemOpener>(), options.grants,
      [weak = weak_self] {
        // Impl owns host_calls, so a strong pointer kept in this callback could keep Impl alive
        // through itself. The weak one is locked only for the time of the exit request.
        gtk::on_main([weak] {
          if (auto self = weak.lock()) self->request_exit(0);
        });
      });
}

Result<std::unique_ptr<GtkHost>> GtkHost::create(HostOptions options) {
  static std::once_flag named;
  // The names and the engine option belong to the whole process, so a second host leaves them
  // alone. This has to come before gtk_init_check, which uses the program name, and before options
  // is moved from below.
  std::call_once(named, [&] {
    g_set_prgname(options.window.application_id.c_str());  // the X class and Wayland app id
    g_set_application_name(options.window.title.c_str());
    // This process runs no script of its own: it only converts the values that the page's
    // messages carry. Without the JIT its JavaScript engine keeps no compiled code or
    // compiler state resident. The page's own process is not affected.
    jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
  });
  // Unlike gtk_init, this returns FALSE when no display can be opened instead of ending the
  // program, so the caller gets an error to show.
  if (!gtk_init_check(nullptr, nullptr))
    return fail("Pencere açılamadı: görüntü sunucusuna bağlanılamadı (DISPLAY)");
  auto impl = std::make_shared<Impl>();
  impl->options = std::move(options);
  impl->weak_self = impl;
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<GtkHost>(new GtkHost(std::move(impl)));
}

// Signal sources and window handlers hold raw pointers to Impl, so both go before it is freed.
// After a finished run() the list is empty and the window already null.
GtkHost::~GtkHost() {
  for (guint source : impl_->signal_sources) g_source_remove(source);
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

int GtkHost::run() {
  Impl& self = *impl_;
  self.build_window();
  // SIGHUP (the terminal closed) ends the program as SIGTERM does.
  self.signal_sources = {g_unix_signal_add(SIGINT, on_unix_signal, &self),
                         g_unix_signal_add(SIGTERM, on_unix_signal, &self),
                         g_unix_signal_add(SIGHUP, on_unix_signal, &self)};
  // With the page "index.html" this gives the origin, a slash and index.html, an address that
  // is_app_uri accepts.
  const std::string page = fmt::format("{}/{}", gtk::kAppOrigin, self.options.window.page);
  webkit_web_view_load_uri(self.view, page.c_str());
  gtk_widget_show_all(self.window);
  gtk_window_present(GTK_WINDOW(self.window));
  // Ready is run from inside the loop, so what a listener posts through on_main from this thread
  // runs at once. The priority puts it after waiting input but ahead of the first redraw.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        static_cast<Impl*>(data)->run_event(RunEvent::Ready);
        return G_SOURCE_REMOVE;
      },
      &self, nullptr);
  gtk_main();
  // The loop has ended. The sources are removed and the list cleared, so the destructor does not
  // remove the same ids again; the Exit event then comes as the last one.
  for (guint source : self.signal_sources) g_source_remove(source);
  self.signal_sources.clear();
  self.run_event(RunEvent::Exit);
  return self.restart_requested ? kRestartRequested : self.exit_code;
}

// May be called from other threads, where it returns before the window closes. The weak pointer
// turns the task into nothing if the host is gone first.
void GtkHost::exit(int code) {
  std::weak_ptr<Impl> weak = impl_;
  gtk::on_main([weak, code] {
    if (auto self = weak.lock()) self->request_exit(code);
  });
}

void GtkHost::present() {
  std::weak_ptr<Impl> weak = impl_;
  gtk::on_main([weak] {
    auto self = weak.lock();
    if (!self || !self->window) return;
    // A minimised window is restored first, then raised. No input event stands behind this
    // request, so it carries GDK_CURRENT_TIME instead of an event's time.
    gtk_window_deiconify(GTK_WINDOW(self->window));
    gtk_window_present_with_time(GTK_WINDOW(self->window), GDK_CURRENT_TIME);
    std::fputs("Pencere öne getirildi: Velmora yeniden başlatılmak istendi\n", stderr);
  });
}

void GtkHost::emit(std::string_view event, std::string payload_json) {
  // Checked, and written again in the order it came (a tunnel-status keeps its key order).
  const nlohmann::ordered_json payload = nlohmann::ordered_json::parse(payload_json, nullptr, false);
  // Text that is not JSON would become part of a script, so it stops here. Parsing and formatting
  // happen on the caller's thread, and the loop gets a finished script.
  if (payload.is_discarded()) {
    std::fprintf(stderr, "Olay gönderilmedi, yükü JSON değil: %.*s\n",
                 static_cast<int>(event.size()), event.data());
    return;
  }
  auto dump = [](const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // The event "sync" with {"a":1} calls __velmoraEvent("sync",{"a":1}). Writing the name as JSON
  // escapes quotes in it, and the test before && skips the call while the page has not defined the
  // function.
  std::string script = fmt::format("window.__velmoraEvent&&window.__velmoraEvent({},{})",
                                   dump(nlohmann::ordered_json(std::string(event))), dump(payload));
  std::weak_ptr<Impl> weak = impl_;
  gtk::on_main([weak, script = std::move(script)] {
    auto self = weak.lock();
    // An event for a page that is still loading, or for a closed window, is dropped and not kept
    // for later.
    if (!self || !self->view || !self->page_committed) return;
    webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  });
}

}  // namespace velmora::platform
