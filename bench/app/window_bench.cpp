// Start-up of the real program under a private X server (Xvfb): the time from starting
// `velmora` to its window being shown, and to the dashboard painted with its figures (an
// empty studio and one of 5,000 weddings), and what it keeps resident once the page has
// loaded and the program idles (the program itself and the web view's helper processes).
// Headless, for comparison, without any window.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/database.hpp"
#include "db/settings.hpp"
#include "db/sqlite.hpp"
#include "platform/process.hpp"

// Xlib last: it defines macros (Status, None) that clash with our names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::platform::Command;
using velmora::platform::LineReader;
using velmora::platform::Process;

// One Xvfb for the whole run, on a display it picks itself.
class XServer {
 public:
  XServer() {
    auto process = Process::start({"Xvfb", {"-displayfd", "1", "-screen", "0", "1400x900x24",
                                            "-nolisten", "tcp", "-noreset"}});
    if (!process) return;
    process_.emplace(std::move(*process));
    errors_.emplace(process_->take_stderr(), [](std::string) {});
    lines_.emplace(process_->take_stdout(), [this](std::string line) {
      std::lock_guard lock(mutex_);
      if (display_.empty()) display_ = ":" + line;
      arrived_.notify_all();
    });
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, 10s, [&] { return !display_.empty(); });
  }
  [[nodiscard]] std::string display() {
    std::lock_guard lock(mutex_);
    return display_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string display_;
  std::optional<Process> process_;
  std::optional<LineReader> lines_;
  std::optional<LineReader> errors_;
};

XServer& x_server() {
  static XServer server;
  return server;
}

// A data folder kept for the run, so that every start after the first finds its database.
const fs::path& data_home() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return path;
}

// A studio of `weddings` weddings (long Turkish names, ten files and a message session
// each), with the onboarding done so that the dashboard is the first page; made once per
// size in its own data home.
fs::path studio_home(int weddings) {
  const fs::path home = data_home() / fmt::format("studio-{}", weddings);
  if (fs::exists(home / "Velmora" / "velmora.db")) return home;
  fs::create_directories(home / "Velmora");
  auto conn = velmora::db::open_database(home / "Velmora" / "velmora.db");
  if (!conn) throw std::runtime_error(conn.error().message);
  (void)velmora::db::set_setting(*conn, "onboarding_complete", "true");
  (void)conn->execute_batch("BEGIN");
  const char* brides[] = {"Ayşe Nur", "Gülşen", "Şükran Özge", "İpek Çağla", "Zeynep Ülkü"};
  const char* grooms[] = {"Mehmet Çağrı", "Oğuzhan", "İsmail Güneş", "Barış Ömer", "Serdar Ümit"};
  for (int w = 0; w < weddings; ++w) {
    (void)conn->execute(
        "INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary,"
        " status, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, '+905551112233', ?7,"
        " '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')",
        fmt::format("w{}", w), fmt::format("20{:02}-{:02}-{:02}", 20 + w % 6, 1 + w % 12, 1 + w % 28),
        fmt::format("Çırağan Sarayı Kempinski Balo Salonu {}", w % 300),
        fmt::format("{} Karaağaçlıoğlu {}", brides[w % 5], w), fmt::format("{} Yılmazgüllü", grooms[w % 5]),
        fmt::format("cift{}@example.com", w), w % 3 == 0 ? "ready" : "indexed");
    for (int f = 0; f < 10; ++f)
      (void)conn->execute(
          "INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type,"
          " indexed_at) VALUES (?1, ?2, ?3, ?4, 'jpg', ?5, 'photo', '2024-01-01T00:00:00+00:00')",
          fmt::format("f{}-{}", w, f), fmt::format("w{}", w), fmt::format("/arsiv/w{}/DSC_{:05}.jpg", w, f),
          fmt::format("DSC_{:05}.jpg", f), std::int64_t{8'000'000 + 1'700'003 * f});
    (void)conn->execute(
        "INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state, created_at, updated_at)"
        " VALUES (?1, 'email', ?2, ?3, ?4, '2024-01-01T00:00:00+00:00', '2024-02-01T10:00:00+00:00')",
        fmt::format("s{}", w), fmt::format("musteri{}@gmail.com", w), fmt::format("w{}", w),
        w % 2 ? "OTP_PENDING" : "DELIVERED");
  }
  (void)conn->execute_batch("COMMIT");
  return home;
}

// The program with its output read away (stderr lines counted when they say
// "Dashboard çizildi"), ended with SIGTERM.
struct Velmora {
  explicit Velmora(std::vector<std::string> args, const std::string& display,
                   const fs::path& home = data_home(), bool report_paint = false) {
    Command command{std::string(VELMORA_BINARY_DIR) + "/velmora", std::move(args),
                    {{"XDG_DATA_HOME", home.string()}, {"HOME", home.string()}}};
    if (!display.empty()) command.env.emplace_back("DISPLAY", display);
    if (report_paint) command.env.emplace_back("VELMORA_REPORT_DASHBOARD_PAINT", "1");
    auto started = Process::start(command);
    if (!started) throw std::runtime_error(started.error().message);
    process.emplace(std::move(*started));
    out.emplace(process->take_stdout(), [](std::string) {});
    err.emplace(process->take_stderr(), [this](std::string line) {
      if (line.find("Dashboard çizildi") == std::string::npos) return;
      std::lock_guard lock(mutex);
      painted = true;
      changed.notify_all();
    });
  }
  ~Velmora() { (void)process->stop(5s); }

  bool wait_painted(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return painted; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool painted = false;
  std::optional<Process> process;
  std::optional<LineReader> out;
  std::optional<LineReader> err;
};

// Whether a shown top-level window is titled "Velmora".
bool window_shown(Display* x) {
  Window root = DefaultRootWindow(x), parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, root, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable)
      continue;
    char* name = nullptr;
    if (XFetchName(x, children[i], &name) && name) {
      found = std::strcmp(name, "Velmora") == 0;
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

// Windows come and go while they are looked at; such a miss is no failure.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

bool wait_for_window(Display* x, std::chrono::seconds timeout) {
  XSetErrorHandler(ignore_x_error);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (window_shown(x)) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// "Rss:" (all resident pages, shared libraries included) or "Pss:" (shared pages divided
// among the processes that map them) of one process, in KiB.
long resident_kib(pid_t pid, std::string_view field) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(rollup, line);)
    if (line.starts_with(field)) return std::stol(line.substr(field.size()));
  return 0;
}

// The direct children of `pid` with their command names (the kernel cuts them at 15
// characters: "WebKitWebProces", "WebKitNetworkPr").
std::vector<std::pair<pid_t, std::string>> children_of(pid_t pid) {
  std::vector<std::pair<pid_t, std::string>> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int parent = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == pid)
      children.emplace_back(std::stoi(name), text.substr(open + 1, close - open - 1));
  }
  return children;
}

// What the window process and the web view's two helpers keep resident, in MiB. Other
// children (a tunnel program that happens to be starting) are not the window's cost.
struct Resident {
  double window_rss = 0, window_pss = 0;
  double web_rss = 0, web_pss = 0;
  double network_rss = 0, network_pss = 0;
  double total_rss() const { return window_rss + web_rss + network_rss; }
  double total_pss() const { return window_pss + web_pss + network_pss; }
};

Resident measure_resident(pid_t pid) {
  constexpr double kMiB = 1024.0;
  Resident resident{resident_kib(pid, "Rss:") / kMiB, resident_kib(pid, "Pss:") / kMiB};
  for (const auto& [child, name] : children_of(pid)) {
    if (name.starts_with("WebKitWebProc")) {
      resident.web_rss += resident_kib(child, "Rss:") / kMiB;
      resident.web_pss += resident_kib(child, "Pss:") / kMiB;
    } else if (name.starts_with("WebKitNetwork")) {
      resident.network_rss += resident_kib(child, "Rss:") / kMiB;
      resident.network_pss += resident_kib(child, "Pss:") / kMiB;
    }
  }
  return resident;
}

void BM_StartToShownWindow(benchmark::State& state) {
  const std::string display = x_server().display();
  Display* x = display.empty() ? nullptr : XOpenDisplay(display.c_str());
  if (!x) return state.SkipWithError("no X server (Xvfb)");
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Velmora program({"--download-port", "0"}, display);
    if (!wait_for_window(x, 10s)) return state.SkipWithError("no window within 10 s");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  XCloseDisplay(x);
}
BENCHMARK(BM_StartToShownWindow)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// To the dashboard painted with its figures: the page loaded, its start (settings,
// onboarding) done, the dashboard's figures and project list answered and drawn.
void BM_StartToDashboardPainted(benchmark::State& state) {
  const std::string display = x_server().display();
  if (display.empty()) return state.SkipWithError("no X server (Xvfb)");
  const fs::path home = studio_home(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Velmora program({"--download-port", "0"}, display, home, true);
    if (!program.wait_painted(20s)) return state.SkipWithError("no dashboard within 20 s");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_StartToDashboardPainted)
    ->ArgName("weddings")
    ->Arg(0)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

// One start per iteration; five starts, reported as their median (and mean and spread).
void BM_IdleResidentWithPage(benchmark::State& state) {
  const std::string display = x_server().display();
  Display* x = display.empty() ? nullptr : XOpenDisplay(display.c_str());
  if (!x) return state.SkipWithError("no X server (Xvfb)");
  for (auto _ : state) {
    Velmora program({"--download-port", "0"}, display);
    if (!wait_for_window(x, 10s)) return state.SkipWithError("no window within 10 s");
    std::this_thread::sleep_for(5s);  // the page loads, the start-up threads settle
    const Resident resident = measure_resident(program.process->pid());
    state.counters["rss_MiB"] = resident.window_rss;
    state.counters["pss_MiB"] = resident.window_pss;
    state.counters["web_process_rss_MiB"] = resident.web_rss;
    state.counters["web_process_pss_MiB"] = resident.web_pss;
    state.counters["network_process_rss_MiB"] = resident.network_rss;
    state.counters["network_process_pss_MiB"] = resident.network_pss;
    state.counters["rss_with_web_view_MiB"] = resident.total_rss();
    state.counters["pss_with_web_view_MiB"] = resident.total_pss();
    state.SetIterationTime(1);
  }
  XCloseDisplay(x);
}
BENCHMARK(BM_IdleResidentWithPage)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

void BM_IdleResidentHeadless(benchmark::State& state) {
  for (auto _ : state) {
    Velmora program({"--headless", "--download-port", "0"}, "");
    std::this_thread::sleep_for(3s);
    state.counters["rss_MiB"] = resident_kib(program.process->pid(), "Rss:") / 1024.0;
    state.counters["pss_MiB"] = resident_kib(program.process->pid(), "Pss:") / 1024.0;
    state.SetIterationTime(1);
  }
}
BENCHMARK(BM_IdleResidentHeadless)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
