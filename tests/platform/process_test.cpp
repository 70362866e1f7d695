#include "platform/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "support/fake_process.hpp"

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

// Lines collected from a reader thread.
struct Lines {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> lines;

  LineHandler handler() {
    return [this](std::string line) {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
      changed.notify_all();
    };
  }
  bool wait_for_count(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return lines.size() >= count; });
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// True while `pid` is a live process (zombies, which only wait to be reaped, count as gone).
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Process, StopKillsTheWholeGroup) {
  SystemProcessLauncher launcher;
  Lines out;
  // The shell starts two grandchildren, one of which ignores SIGTERM, and prints their ids.
  auto child = launcher.launch({{"sh",
                                 {"-c",
                                  "sleep 60 & echo $!; (trap '' TERM; exec sleep 60) & echo $!; "
                                  "echo ready; wait"}},
                                out.handler(),
                                {}});
  ASSERT_TRUE(child.has_value()) << child.error().message;
  ASSERT_TRUE(out.wait_for_count(3));
  auto lines = out.get();
  EXPECT_EQ(lines[2], "ready");
  pid_t first = std::stoi(lines[0]), second = std::stoi(lines[1]);
  EXPECT_EQ(getpgid(first), (*child)->pid());  // the program's own group
  EXPECT_NE(getpgid((*child)->pid()), getpgrp());

  auto started = std::chrono::steady_clock::now();
  auto code = (*child)->stop(300ms);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_TRUE(gone_within(first, 2s));
  EXPECT_TRUE(gone_within(second, 2s));
}

// The parent-death signal comes when the thread that forked the child ends, not only the
// program: a child started from a short-lived thread (a supervisor's restart) must keep
// running after that thread is gone, and it carries SIGKILL as its parent-death signal.
TEST(Process, AChildOutlivesTheThreadThatStartedIt) {
  std::optional<Process> child;
  std::thread([&] {
    auto started = Process::start({"sh", {"-c", "while :; do sleep 0.05; done"}});
    if (started) child.emplace(std::move(*started));
  }).join();
  ASSERT_TRUE(child.has_value());
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(alive(child->pid())) << "the child ended with the thread that started it";
  std::ifstream status("/proc/" + std::to_string(child->pid()) + "/status");
  std::string line;
  bool found = false;
  while (std::getline(status, line))
    if (line.starts_with("PPid:")) found = std::stoi(line.substr(5)) == ::getpid();
  EXPECT_TRUE(found) << "the program itself is the child's parent";
  EXPECT_EQ(child->stop(200ms), 128 + SIGTERM);
}

TEST(Process, StopEscalatesToSigkill) {
  auto process = Process::start({"sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"}});
  ASSERT_TRUE(process.has_value());
  std::this_thread::sleep_for(100ms);  // let the shell set its trap
  EXPECT_FALSE(process->exit_code().has_value());
  EXPECT_EQ(process->stop(200ms), 128 + SIGKILL);
}

TEST(Process, DeliversBothStreamsLineByLine) {
  SystemProcessLauncher launcher;
  Lines out, err;
  auto child = launcher.launch(
      {{"sh", {"-c", "printf 'bir\\r\\niki\\n\\nson'; printf 'hata\\n' >&2; exit 3"}},
       out.handler(),
       err.handler()});
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(out.wait_for_count(4));
  ASSERT_TRUE(err.wait_for_count(1));
  EXPECT_EQ(out.get(), (std::vector<std::string>{"bir", "iki", "", "son"}));
  EXPECT_EQ(err.get(), (std::vector<std::string>{"hata"}));
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!(*child)->exit_code() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ((*child)->exit_code(), 3);
}

TEST(Process, PassesEnvironmentAndFolderButNoInheritedDescriptors) {
  int stray = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(stray, 0);
  auto process = Process::start(
      {"sh",
       {"-c", "echo \"$VELMORA_TOKEN\"; pwd; ls /proc/self/fd | sort -n | tr '\\n' ' '"},
       {{"VELMORA_TOKEN", "gizli-jeton"}, {"HOME", "/nowhere"}},
       "/"});
  ::close(stray);
  ASSERT_TRUE(process.has_value());
  Lines out;
  LineReader reader(process->take_stdout(), out.handler());
  ASSERT_TRUE(reader.wait_finished(5s));
  auto lines = out.get();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "gizli-jeton");
  EXPECT_EQ(lines[1], "/");
  EXPECT_EQ(lines[2], "0 1 2 3 ");  // 3 is the directory ls reads /proc/self/fd through
  EXPECT_EQ(process->wait_for(5s), 0);
}

TEST(Process, ReportsAProgramThatCannotStart) {
  auto process = Process::start({"/yok/böyle-bir-program", {}});
  ASSERT_FALSE(process.has_value());
  EXPECT_EQ(process.error().message.rfind("/yok/böyle-bir-program başlatılamadı: ", 0), 0u)
      << process.error().message;
  EXPECT_FALSE(Process::start({"velmora-olmayan-program-xyz", {}}).has_value());
}

TEST(Process, ReaderStopsWhileTheWriterKeepsThePipeOpen) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Lines out;
  LineReader reader{UniqueFd(fds[0]), out.handler()};
  std::string_view text = "yarım";
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_FALSE(reader.wait_finished(100ms));
  auto started = std::chrono::steady_clock::now();
  reader.stop();
  EXPECT_TRUE(reader.wait_finished(1s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(out.get(), (std::vector<std::string>{"yarım"}));
  close(fds[1]);
}

TEST(Process, FindsProgramsOnThePath) {
  auto sh = find_in_path("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_TRUE(sh->is_absolute());
  EXPECT_FALSE(find_in_path("velmora-olmayan-program-xyz").has_value());
  EXPECT_FALSE(find_in_path("/bin/sh").has_value());
}

TEST(Process, FakeLauncherPlaysTheProgram) {
  test::FakeProcessLauncher launcher;
  std::vector<std::string> lines;
  auto child = launcher.launch({{"cloudflared", {"tunnel"}, {{"TUNNEL_TOKEN", "t"}}},
                                [&](std::string line) { lines.push_back(line); },
                                {}});
  ASSERT_TRUE(child.has_value());
  auto fake = launcher.launched().at(0);
  EXPECT_EQ(fake->command().program, "cloudflared");
  fake->write_stdout("https://a.trycloudflare.com");
  EXPECT_EQ(lines, (std::vector<std::string>{"https://a.trycloudflare.com"}));
  EXPECT_FALSE((*child)->exit_code().has_value());
  (*child)->stop();
  EXPECT_TRUE(fake->stopped());

  launcher.fail_next("bulunamadı");
  auto failed = launcher.launch({{"ngrok", {}}, {}, {}});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "bulunamadı");
}

}  // namespace
}  // namespace velmora::platform
