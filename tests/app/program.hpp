// Runs the built `velmora` program in a test: its own environment (XDG_DATA_HOME pointed at
// a temporary folder), stdout and stderr captured in files, and bounded waits for its end
// or for a line it writes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace velmora::test {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits up to `limit` for `ready` to hold.
template <class F>
bool eventually(F ready, std::chrono::milliseconds limit) {
  for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ready();
}

class Program {
 public:
  // Starts `velmora args...` with `env` ("NAME=value") set over the test's own environment.
  // `binary` replaces the built program (a copy of it elsewhere, say); `prefix` runs it
  // through another program (`setpriv ...` to run it as another user).
  Program(const std::filesystem::path& output_dir, std::vector<std::string> args,
          std::vector<std::string> env = {}, std::string name = "velmora",
          std::filesystem::path binary = {}, std::vector<std::string> prefix = {})
      : out_(output_dir / (name + ".out")), err_(output_dir / (name + ".err")) {
    if (binary.empty()) binary = std::filesystem::path(VELMORA_BINARY_DIR) / "velmora";
    std::vector<std::string> argv_text = std::move(prefix);
    argv_text.push_back(binary.string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('='));
      bool replaced = false;
      for (const std::string& mine : env)
        if (mine.substr(0, mine.find('=')) == key) replaced = true;
      if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), env.begin(), env.end());
    auto pointers = [](std::vector<std::string>& texts) {
      std::vector<char*> p;
      for (std::string& t : texts) p.push_back(t.data());
      p.push_back(nullptr);
      return p;
    };
    auto argv = pointers(argv_text);
    auto envp = pointers(env_text);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("velmora could not be started");
  }
  ~Program() {
    if (!status_) {
      ::kill(pid_, SIGKILL);
      (void)wait(std::chrono::seconds(5));
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  void signal(int sig) const { ::kill(pid_, sig); }

  // The exit status (128 + N after signal N) once the program ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
      int raw = 0;
      const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
      if (done == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
  }

  [[nodiscard]] std::string stdout_text() const { return read_file(out_); }
  [[nodiscard]] std::string stderr_text() const { return read_file(err_); }

  // The first match of `pattern` in stderr (group 1 when it has one), waiting up to
  // `timeout`; nothing when it did not come or the program ended first.
  std::optional<std::string> wait_for_stderr(const std::string& pattern,
                                             std::chrono::milliseconds timeout) {
    return wait_for_match(err_, pattern, timeout);
  }
  std::optional<std::string> wait_for_stdout(const std::string& pattern,
                                             std::chrono::milliseconds timeout) {
    return wait_for_match(out_, pattern, timeout);
  }

 private:
  std::optional<std::string> wait_for_match(const std::filesystem::path& file,
                                            const std::string& pattern,
                                            std::chrono::milliseconds timeout) {
    const std::regex re(pattern);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::string text = read_file(file);
      std::smatch m;
      if (std::regex_search(text, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
      if (wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() >= deadline) {
        const std::string last = read_file(file);
        if (std::regex_search(last, m, re)) return m.size() > 1 ? m[1].str() : m[0].str();
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::filesystem::path out_;
  std::filesystem::path err_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace velmora::test
