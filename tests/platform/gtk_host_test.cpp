// The real window under a private X server: the embedded front end loads from
// velmora://app/ under its content security policy, calls round-trip through the script
// message handler, events reach a page listener, navigation away is refused, local
// pictures load only from the allowed folders. Skipped when no X server can be started.
#include "platform/gtk_host.hpp"

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "config/app_config.hpp"
#include "platform/gtk_support.hpp"
#include "platform/temp_dir.hpp"
#include "platform/x_server.hpp"

namespace velmora::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// What the page asked of the core, for the test thread to wait on.
class CallLog {
 public:
  void add(const std::string& name, json args) {
    std::lock_guard lock(mutex_);
    calls_.emplace_back(name, std::move(args));
    changed_.notify_all();
  }
  // The arguments of the `nth` call named `name` (1 for the first), waiting up to `limit`
  // for it.
  std::optional<json> wait_for(const std::string& name, std::chrono::milliseconds limit = 20s,
                               size_t nth = 1) {
    std::unique_lock lock(mutex_);
    std::optional<json> found;
    changed_.wait_for(lock, limit, [&] {
      size_t seen = 0;
      for (const auto& [n, args] : calls_)
        if (n == name && ++seen == nth) return found = args, true;
      return false;
    });
    return found;
  }
  // Waits up to `limit` for the first call of any name.
  bool wait_for_any(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !calls_.empty(); });
  }
  size_t count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return std::count_if(calls_.begin(), calls_.end(), [&](const auto& c) { return c.first == name; });
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  std::optional<Clock::time_point> first_at() {
    std::lock_guard lock(mutex_);
    return first_;
  }
  void mark_first() {
    std::lock_guard lock(mutex_);
    if (!first_) first_ = Clock::now();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, json>> calls_;
  std::optional<Clock::time_point> first_;
};

// A core that answers get_app_version (from another thread, as the real one does), and
// records every call.
Invoke fake_core(CallLog& log) {
  return [&log](std::string name, std::string args, Reply reply) {
    log.mark_first();
    log.add(name, json::parse(args, nullptr, false));
    std::thread([name, reply] {
      reply(name == "get_app_version" ? resolve_answer("\"0.1.16\"")
                                      : reject_answer(fmt::format("Command {} not found", name)));
    }).detach();
  };
}

// Host options with the window and the grants of the program's configuration.
HostOptions configured_options() {
  const config::AppConfig context = config::generated_context();
  HostOptions options;
  options.window = context.window;
  options.grants = context.grants;
  return options;
}

// The same with the fake core and the page of `assets`.
HostOptions page_options(CallLog& log, const AssetTable& assets) {
  HostOptions options = configured_options();
  options.invoke = fake_core(log);
  options.assets = &assets;
  return options;
}

// The window test's surroundings: an X server and a private home for WebKit. The server
// lives as long as the test program: GTK keeps its first display until the end.
class WindowTest : public ::testing::Test {
 protected:
  static testing::XServer& server() {
    static auto* server = new testing::XServer("1400x900x24");
    return *server;
  }
  static void TearDownTestSuite() { delete &server(); }

  void SetUp() override {
    if (!server().ok()) GTEST_SKIP() << "no X server for the window test: " << server().problem();
    ::setenv("DISPLAY", server().display().c_str(), 1);
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // the file chooser keeps its settings here
  }

  // The whole screen as a PNG in the build folder (ImageMagick's import).
  void screenshot(const std::string& name) {
    fs::path file = fs::path(VELMORA_BINARY_DIR) / name;
    auto shot = Process::start({"import", {"-window", "root", file.string()}});
    if (!shot) return;
    auto code = shot->wait_for(20s);
    if (code == 0) std::printf("screenshot: %s\n", file.c_str());
  }

  testing::TempDir home;
};

// Resident and proportional memory of this process and all its descendants (the web
// view's own processes), in MiB.
std::pair<double, double> memory_of_tree() {
  std::map<int, int> parent;
  if (DIR* proc = opendir("/proc")) {
    while (dirent* entry = readdir(proc)) {
      int pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream stat(fmt::format("/proc/{}/stat", pid));
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      auto close = text.rfind(')');
      if (close == std::string::npos) continue;
      int ppid = 0;
      char state = 0;
      if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) == 2) parent[pid] = ppid;
    }
    closedir(proc);
  }
  auto in_tree = [&](int pid) {
    for (int p = pid; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == ::getpid()) return true;
    return false;
  };
  double rss = 0, pss = 0;
  bool detail = std::getenv("VELMORA_MEMORY_DETAIL") != nullptr;
  for (const auto& [pid, ppid] : parent) {
    if (!in_tree(pid)) continue;
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::string name;
    std::getline(comm, name);
    if (name == "Xvfb") continue;  // the test's display, not the program
    std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
    for (std::string line; std::getline(rollup, line);) {
      double kib = 0;
      if (detail && line.find(':') != std::string::npos && line.find("kB") != std::string::npos)
        std::printf("    %s\n", line.c_str());
      if (std::sscanf(line.c_str(), "Rss: %lf", &kib) == 1) rss += kib;
      if (std::sscanf(line.c_str(), "Pss: %lf", &kib) == 1) pss += kib;
    }
    if (detail) {
      std::printf("  %d %s: total so far %.0f MiB resident\n", pid, name.c_str(), rss / 1024);
    }
  }
  return {rss / 1024, pss / 1024};
}

TEST_F(WindowTest, ShowsTheEmbeddedFrontEnd) {
  CallLog log;
  std::optional<Clock::time_point> ready_at;
  HostOptions options = configured_options();
  options.invoke = fake_core(log);
  options.data_dir = home / "data/Velmora";
  options.on_run_event = [&](RunEvent event) {
    if (event == RunEvent::Ready) ready_at = Clock::now();
  };
  auto started = Clock::now();
  auto host = GtkHost::create(std::move(options));
  ASSERT_TRUE(host.has_value()) << host.error().message;

  std::atomic<bool> page_called{false};
  std::string title;
  std::pair<int, int> start_size, smallest_size;
  std::string background;
  auto on_window = [](std::function<void(GtkWindow*)> look) {
    std::promise<void> done;
    gtk::on_main([&] {
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item; item = item->next)
        if (gtk_widget_get_mapped(GTK_WIDGET(item->data))) look(GTK_WINDOW(item->data));
      g_list_free(windows);
      done.set_value();
    });
    done.get_future().get();
  };
  std::thread driver([&] {
    page_called = log.wait_for_any(20s);
    std::this_thread::sleep_for(2500ms);  // let it draw and settle
    screenshot("gtk_host_frontend.png");
    on_window([&](GtkWindow* window) {
      title = gtk_window_get_title(window);
      GdkRGBA color{};
      // The view sits in a box, below the place of the page's notice.
      GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
      for (GList* child = children; child; child = child->next)
        if (WEBKIT_IS_WEB_VIEW(child->data)) webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(child->data), &color);
      g_list_free(children);
      background = fmt::format("#{:02x}{:02x}{:02x}/{}", int(color.red * 255 + 0.5),
                               int(color.green * 255 + 0.5), int(color.blue * 255 + 0.5), color.alpha);
      gtk_window_get_size(window, &start_size.first, &start_size.second);
      gtk_window_resize(window, 300, 200);
    });
    std::this_thread::sleep_for(500ms);
    on_window([&](GtkWindow* window) {
      gtk_window_get_size(window, &smallest_size.first, &smallest_size.second);
    });
    auto [rss, pss] = memory_of_tree();
    std::printf("idle memory with the page loaded: %.0f MiB resident, %.0f MiB proportional\n",
                rss, pss);
    (*host)->exit(0);
  });
  EXPECT_EQ((*host)->run(), 0);
  driver.join();

  EXPECT_TRUE(page_called) << "the page's script never reached the core";
  EXPECT_EQ(title, "Velmora");
  EXPECT_EQ(background, "#f4f6f8/1");
  EXPECT_STREQ(g_get_prgname(), "com.kavelundar.velmora");
  EXPECT_EQ(start_size, (std::pair{1280, 800}));
  EXPECT_EQ(smallest_size, (std::pair{1024, 700}));
  ASSERT_TRUE(ready_at.has_value());
  std::printf("window shown after %.0f ms, first call from the page after %.0f ms\n",
              std::chrono::duration<double, std::milli>(*ready_at - started).count(),
              log.first_at() ? std::chrono::duration<double, std::milli>(*log.first_at() - started).count()
                             : -1.0);
  EXPECT_TRUE(fs::is_directory(home / "data/Velmora/webview/data"));
  EXPECT_EQ(fs::status(home / "data/Velmora/webview").permissions() & fs::perms::others_all,
            fs::perms::none);
}

// Plays the user on a dialog: finds the shown top-level window of `type` and sends it
// `response` until it goes away (a file chooser may ignore an answer while it is still
// loading its folder). False when no such window came and went within ten seconds.
bool answer_dialog(GType type, int response) {
  auto deadline = Clock::now() + 10s;
  bool answered = false;
  while (Clock::now() < deadline) {
    std::promise<bool> shown;
    gtk::on_main([&] {
      bool found = false;
      GList* windows = gtk_window_list_toplevels();
      for (GList* item = windows; item && !found; item = item->next) {
        if (!G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) ||
            !gtk_widget_get_mapped(GTK_WIDGET(item->data)))
          continue;
        found = true;
        gtk_dialog_response(GTK_DIALOG(item->data), response);
      }
      g_list_free(windows);
      shown.set_value(found);
    });
    bool found = shown.get_future().get();
    if (!found && answered) return true;
    answered |= found;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// A page of the test's own that reports back through the bridge.
constexpr std::string_view kTestPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>test</title>
<script type="module" crossorigin src="./test.js"></script></head>
<body><h1 id="v">...</h1><img id="inside"><img id="outside">
<script>window.inlineRan = true;</script></body></html>)";

constexpr std::string_view kTestScript = R"(
const handler = window.webkit.messageHandlers.velmora;
const call = async (cmd, args = {}) => JSON.parse(await handler.postMessage({ cmd, args }));
const loaded = (img, src) => new Promise((done) => {
  img.onload = () => done(img.naturalWidth);
  img.onerror = () => done(-1);
  img.src = src;
});
window.__velmoraEvent = async (name, payload) => {
  if (name === "test-dialogs") {
    const message = await call("host:dialog_message",
      { text: "Silinsin mi?", title: "Onay", kind: "warning", buttons: { ok: "Sil", cancel: "Vazgeç" } });
    const save = await call("host:dialog_save", { defaultPath: payload.save, filters: [{ name: "PDF", extensions: ["pdf"] }] });
    call("test_dialogs", { message, save });
  } else if (name === "test-navigate") {
    location.href = payload.url;
    setTimeout(() => call("test_alive", { href: location.href, target: payload.url }), 400);
  } else {
    call("test_event", { name, payload, keys: Object.keys(payload).join(",") });
  }
};
(async () => {
  const version = await call("get_app_version");
  const bogus = await call("host:resize_window");
  const raw = await handler.postMessage("not a call");
  document.getElementById("v").textContent = "Velmora " + version.resolve;
  localStorage.setItem("vl_test", "kalıcı");
  const inside = await loaded(document.getElementById("inside"), INSIDE);
  const outside = await loaded(document.getElementById("outside"), OUTSIDE);
  await call("test_loaded", {
    version, bogus, raw: JSON.parse(raw), href: location.href, inside, outside,
    stored: localStorage.getItem("vl_test"), inlineRan: window.inlineRan === true,
    iframe: await new Promise((done) => {
      const frame = document.createElement("iframe");
      frame.src = "./index.html";
      frame.onload = () => {
        try { done(frame.contentDocument?.getElementById("v") ? "loaded" : "blocked"); }
        catch { done("blocked"); }
      };
      setTimeout(() => done("blocked"), 1500);
      document.body.appendChild(frame);
    }),
  });
})();
)";

std::string file_url(const fs::path& path) {
  std::string url = "velmora-file://localhost";
  for (unsigned char c : path.string()) {
    bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.';
    url += plain ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
  }
  return url;
}

// A 1 x 1 PNG.
constexpr unsigned char kPixel[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
    0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
    0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99, 0x3d, 0x1d, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(WindowTest, BridgesCallsEventsAndRefusesNavigation) {
  fs::path allowed = home / "Düğün Fotoğrafları";
  fs::create_directories(allowed);
  std::string pixel(reinterpret_cast<const char*>(kPixel), sizeof kPixel);
  testing::write_file(allowed / "kapak 1.png", pixel);
  testing::write_file(home / "başka/gizli.png", pixel);

  std::string script(kTestScript);
  auto replace = [&](std::string_view key, const std::string& value) {
    script.replace(script.find(key), key.size(), json(value).dump());
  };
  replace("INSIDE", file_url(allowed / "kapak 1.png"));
  replace("OUTSIDE", file_url(home / "başka/gizli.png"));
  const Asset files[] = {{"/index.html", "text/html; charset=utf-8", kTestPage},
                         {"/test.js", "text/javascript; charset=utf-8", script}};
  AssetTable assets(files);

  CallLog log;
  auto opener = std::make_shared<RecordingOpener>();
  HostOptions options = configured_options();
  options.invoke = fake_core(log);
  options.data_dir = home / "data/Velmora";
  options.assets = &assets;
  options.opener = opener;
  options.file_roots = [allowed] { return std::vector<fs::path>{allowed}; };
  auto host = GtkHost::create(std::move(options));
  ASSERT_TRUE(host.has_value()) << host.error().message;

  std::optional<json> loaded, event, alive_web, alive_file, dialogs;
  fs::path save_to = home / "Raporlar/rapor.pdf";
  fs::create_directories(save_to.parent_path());
  std::thread driver([&] {
    loaded = log.wait_for("test_loaded");
    if (loaded) {
      (*host)->emit("tunnel-status", R"({"running":true,"ready":true,"url":"https://a.example","error":null,)"
                                     R"("message":"Hazır — müşteri linkleri çalışır","provider":"bore"})");
      event = log.wait_for("test_event", 10s);
      (*host)->emit("test-navigate", R"({"url":"https://example.com/yardım"})");
      alive_web = log.wait_for("test_alive", 10s);
      (*host)->emit("test-navigate", R"({"url":"file:///etc/passwd"})");
      alive_file = log.wait_for("test_alive", 10s, 2);
      (*host)->emit("test-dialogs", json{{"save", save_to.string()}}.dump());
      // Play the user: choose "Sil" in the message box, then accept the suggested file.
      bool answered_message = answer_dialog(GTK_TYPE_MESSAGE_DIALOG, GTK_RESPONSE_OK);
      bool answered_save =
          answered_message && answer_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG, GTK_RESPONSE_ACCEPT);
      if (answered_save) dialogs = log.wait_for("test_dialogs", 10s);
      screenshot("gtk_host_bridge.png");
    }
    (*host)->exit(0);
  });
  EXPECT_EQ((*host)->run(), 0);
  driver.join();

  ASSERT_TRUE(loaded.has_value()) << "the test page never reported";
  EXPECT_EQ((*loaded)["version"], json({{"resolve", "0.1.16"}}));
  EXPECT_EQ((*loaded)["bogus"], json({{"reject", "Bilinmeyen pencere çağrısı: host:resize_window"}}));
  EXPECT_EQ((*loaded)["raw"], json({{"reject", "Geçersiz komut çağrısı"}}));
  EXPECT_EQ((*loaded)["href"], "velmora://app/index.html");
  EXPECT_EQ((*loaded)["inside"], 1) << "a picture in an allowed folder";
  EXPECT_EQ((*loaded)["outside"], -1) << "a picture outside the allowed folders";
  EXPECT_EQ((*loaded)["stored"], "kalıcı");
  EXPECT_EQ((*loaded)["inlineRan"], false) << "the policy lets inline scripts run";
  EXPECT_EQ((*loaded)["iframe"], "blocked") << "the policy lets frames load";

  ASSERT_TRUE(event.has_value());
  EXPECT_EQ((*event)["name"], "tunnel-status");
  EXPECT_EQ((*event)["payload"]["message"], "Hazır — müşteri linkleri çalışır");
  // The six keys reach the page in the order the core wrote them, not sorted.
  EXPECT_EQ((*event)["keys"], "running,ready,url,error,message,provider");

  ASSERT_TRUE(alive_web.has_value()) << "the page went away on an outside navigation";
  EXPECT_EQ((*alive_web)["href"], "velmora://app/index.html");
  ASSERT_TRUE(alive_file.has_value()) << "the page went away on a file navigation";
  EXPECT_EQ((*alive_file)["href"], "velmora://app/index.html");
  EXPECT_EQ(log.count("test_loaded"), 1u);

  ASSERT_TRUE(dialogs.has_value()) << "the native dialogs did not answer";
  EXPECT_EQ((*dialogs)["message"], json({{"resolve", "Sil"}}));
  EXPECT_EQ((*dialogs)["save"], json({{"resolve", save_to.string()}}));
  EXPECT_EQ(opener->calls(),
            (std::vector<RecordingOpener::Call>{{"open_url", "https://example.com/yard%C4%B1m"}}));
}

// The page the program carries before the front end is built, as its embedded files.
struct BuiltinPage {
  static std::string read(const char* name) {
    std::ifstream in(fs::path(VELMORA_TEST_DIR) / "../src/platform/builtin_page" / name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  const std::string script = read("builtin.js");
  const std::string index = read("index.html");
  const Asset files[2] = {{"/builtin.js", "text/javascript; charset=utf-8", script},
                          {"/index.html", "text/html; charset=utf-8", index}};
  const AssetTable assets{files};
};

// The page the program carries before the front end is built reaches the core too.
TEST_F(WindowTest, TheBuiltInPageAsksForTheVersion) {
  const BuiltinPage page;
  CallLog log;
  HostOptions options = page_options(log, page.assets);
  auto host = GtkHost::create(std::move(options));
  ASSERT_TRUE(host.has_value()) << host.error().message;
  std::optional<json> asked;
  std::thread driver([&] {
    asked = log.wait_for("get_app_version");
    std::this_thread::sleep_for(300ms);
    screenshot("gtk_host_builtin.png");
    (*host)->exit(0);
  });
  EXPECT_EQ((*host)->run(), 0);
  driver.join();
  EXPECT_EQ(asked, json::object());
}

// The children of the window's box: the page's notice (once shown) and the view.
template <class Look>
void in_window_box(Look look) {
  std::promise<void> done;
  gtk::on_main([&] {
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
      if (!gtk_widget_get_mapped(GTK_WIDGET(item->data))) continue;
      GtkWidget* box = gtk_bin_get_child(GTK_BIN(item->data));
      if (!box || !GTK_IS_CONTAINER(box)) continue;
      GList* children = gtk_container_get_children(GTK_CONTAINER(box));
      for (GList* child = children; child; child = child->next) look(GTK_WIDGET(child->data));
      g_list_free(children);
    }
    g_list_free(windows);
    done.set_value();
  });
  done.get_future().get();
}

// In the dark theme the window is dark from the start. A page process that keeps dying is
// reloaded twice; the third end within five minutes gives the page up with a notice whose
// button asks for a new start.
TEST_F(WindowTest, ADarkStartAndAPageThatKeepsDying) {
  const BuiltinPage page;
  CallLog log;
  HostOptions options = page_options(log, page.assets);
  options.dark = true;
  auto host = GtkHost::create(std::move(options));
  ASSERT_TRUE(host.has_value()) << host.error().message;
  std::string background;
  std::vector<bool> reloaded;
  std::string notice;
  std::thread driver([&] {
    if (!log.wait_for("get_app_version")) return (*host)->exit(1);
    in_window_box([&](GtkWidget* child) {
      if (!WEBKIT_IS_WEB_VIEW(child)) return;
      GdkRGBA color{};
      webkit_web_view_get_background_color(WEBKIT_WEB_VIEW(child), &color);
      background = fmt::format("#{:02x}{:02x}{:02x}", int(color.red * 255 + 0.5),
                               int(color.green * 255 + 0.5), int(color.blue * 255 + 0.5));
    });
    for (size_t end = 1; end <= 3; ++end) {
      in_window_box([](GtkWidget* child) {
        if (WEBKIT_IS_WEB_VIEW(child)) webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(child));
      });
      reloaded.push_back(log.wait_for("get_app_version", end < 3 ? 10s : 1500ms, end + 1).has_value());
    }
    in_window_box([&](GtkWidget* child) {
      if (!GTK_IS_INFO_BAR(child)) return;
      GList* parts = gtk_container_get_children(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(child))));
      if (parts && GTK_IS_LABEL(parts->data)) notice = gtk_label_get_text(GTK_LABEL(parts->data));
      g_list_free(parts);
    });
    screenshot("gtk_host_page_given_up.png");
    in_window_box([](GtkWidget* child) {
      if (GTK_IS_INFO_BAR(child)) gtk_info_bar_response(GTK_INFO_BAR(child), GTK_RESPONSE_ACCEPT);
    });
  });
  EXPECT_EQ((*host)->run(), kRestartRequested) << "the notice's button asks for a new start";
  driver.join();
  EXPECT_EQ(background, fmt::format("#{:06x}", kDarkBackgroundRgb));
  EXPECT_EQ(reloaded, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(notice, "Sayfa yanıt vermiyor. Velmora'yı yeniden başlatın.");
}

// "host:exit" from the page ends the window as closing it does: exit-requested, then exit,
// and run() answers 0.
TEST_F(WindowTest, ThePageEndsTheProgramWithHostExit) {
  const std::string script = R"(window.webkit.messageHandlers.velmora.postMessage({ cmd: "get_app_version", args: {} })
  .then(() => window.webkit.messageHandlers.velmora.postMessage({ cmd: "host:exit", args: {} }));)";
  const Asset files[] = {{"/exit.js", "text/javascript; charset=utf-8", script},
                         {"/index.html", "text/html; charset=utf-8",
                          R"(<!doctype html><html><head><script type="module" src="./exit.js"></script></head></html>)"}};
  AssetTable assets(files);
  CallLog log;
  std::vector<RunEvent> events;
  HostOptions options = page_options(log, assets);
  options.on_run_event = [&](RunEvent event) { events.push_back(event); };
  auto host = GtkHost::create(std::move(options));
  ASSERT_TRUE(host.has_value()) << host.error().message;
  // Should the page never ask, the test still ends (with another code).
  std::thread guard([&] {
    if (!log.wait_for("get_app_version", 20s)) (*host)->exit(7);
  });
  EXPECT_EQ((*host)->run(), 0);
  guard.join();
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::Ready, RunEvent::ExitRequested, RunEvent::Exit}));
}

// A right click (pressed and released) at `x`, `y` of the view.
void right_click(GtkWidget* view, double x, double y) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 3;
    gdk_event_set_device(event, pointer);
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
}

// The stock actions of each context menu that got past the host's own handler.
struct SeenMenus {
  std::mutex mutex;
  std::vector<std::vector<int>> menus;
};

gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
  auto* seen = static_cast<SeenMenus*>(data);
  std::vector<int> actions;
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
    actions.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
  std::lock_guard lock(seen->mutex);
  seen->menus.push_back(std::move(actions));
  return TRUE;  // no popup in the test
}

constexpr std::string_view kMenuPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" src="./menu.js"></script></head>
<body style="margin:0;height:100vh"><textarea style="position:fixed;left:0;top:0;width:400px;height:120px">metin</textarea>
<p style="position:fixed;left:600px;top:400px">Düz metin</p></body></html>)";

// A right click shows no menu on the page, and only copy and paste in a text field: no
// "Tekrar Yükle", which would reload the app and drop its pending undoable deletions.
TEST_F(WindowTest, TheContextMenuHoldsOnlyCopyAndPaste) {
  const std::string script = R"(window.webkit.messageHandlers.velmora.postMessage({ cmd: "get_app_version", args: {} });)";
  const Asset files[] = {{"/index.html", "text/html; charset=utf-8", kMenuPage},  // sorted by path
                         {"/menu.js", "text/javascript; charset=utf-8", script}};
  AssetTable assets(files);
  CallLog log;
  HostOptions options = page_options(log, assets);
  auto host = GtkHost::create(std::move(options));
  ASSERT_TRUE(host.has_value()) << host.error().message;
  SeenMenus seen;
  std::thread driver([&] {
    if (!log.wait_for("get_app_version")) return (*host)->exit(1);
    std::this_thread::sleep_for(300ms);
    in_window_box([&](GtkWidget* child) {
      if (!WEBKIT_IS_WEB_VIEW(child)) return;
      g_signal_connect(child, "context-menu", G_CALLBACK(record_menu), &seen);
      right_click(child, 640, 410);  // the plain text
    });
    std::this_thread::sleep_for(700ms);
    in_window_box([&](GtkWidget* child) {
      if (WEBKIT_IS_WEB_VIEW(child)) right_click(child, 50, 40);  // the text field
    });
    std::this_thread::sleep_for(700ms);
    (*host)->exit(0);
  });
  EXPECT_EQ((*host)->run(), 0);
  driver.join();
  std::lock_guard lock(seen.mutex);
  const auto& menus = seen.menus;
  ASSERT_EQ(menus.size(), 1u) << "the page itself shows no menu; the text field one";
  const std::set<int> allowed = {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_CUT,
                                 WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                                 WEBKIT_CONTEXT_MENU_ACTION_DELETE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
  EXPECT_FALSE(menus[0].empty());
  for (int action : menus[0]) EXPECT_TRUE(allowed.contains(action)) << action;
  EXPECT_TRUE(std::find(menus[0].begin(), menus[0].end(), WEBKIT_CONTEXT_MENU_ACTION_PASTE) != menus[0].end());
}

}  // namespace
}  // namespace velmora::platform
