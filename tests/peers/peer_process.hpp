// Test helpers for the loopback peers: a child program that prints "READY k=v ..." when
// it listens (stopped with SIGTERM and reaped when the object goes), a throw-away PKI,
// the SMTP peer launcher and the stored-mail reader. Header-only; for tests only.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::test {

class PeerProcess {
 public:
  // Starts `argv` and waits up to `timeout` for its READY line; ready() tells whether it
  // came.
  explicit PeerProcess(std::vector<std::string> argv,
                       std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    read_ready(fds[0], timeout);
    close(fds[0]);
  }
  ~PeerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  [[nodiscard]] bool ready() const { return !ready_line_.empty(); }
  [[nodiscard]] const std::string& ready_line() const { return ready_line_; }
  // The number after " key=" in the READY line, or -1.
  [[nodiscard]] int port(const std::string& key) const {
    const auto at = ready_line_.find(" " + key + "=");
    if (at == std::string::npos) return -1;
    return std::atoi(ready_line_.c_str() + at + key.size() + 2);
  }

 private:
  void read_ready(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string buffer;
    while (pid_ > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
      char chunk[256];
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<std::size_t>(n));
      const auto nl = buffer.find('\n');
      if (nl != std::string::npos) {
        if (buffer.rfind("READY", 0) == 0) ready_line_ = buffer.substr(0, nl);
        return;
      }
    }
  }

  pid_t pid_ = -1;
  std::string ready_line_;
};

inline std::filesystem::path peers_dir() {
  return std::filesystem::path(VELMORA_TEST_DIR) / "peers";
}

// Writes the test CA and server certificate into `dir` (make_test_pki.sh).
inline void make_test_pki(const std::filesystem::path& dir) {
  const std::string cmd =
      "'" + (peers_dir() / "make_test_pki.sh").string() + "' '" + dir.string() + "'";
  if (std::system(cmd.c_str()) != 0) throw std::runtime_error("make_test_pki.sh failed");
}

// The SMTP peer with the PKI of `pki`, storing mail in `mail_dir`; `extra` options such
// as "--refuse-login" follow.
inline std::vector<std::string> smtp_peer_argv(const std::filesystem::path& pki,
                                               const std::filesystem::path& mail_dir,
                                               std::vector<std::string> extra = {}) {
  std::vector<std::string> argv{(peers_dir() / "smtp_peer.py").string(),
                                "--cert", (pki / "server-chain.pem").string(),
                                "--key", (pki / "server.key").string(),
                                "--dir", mail_dir.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// What a shell command prints on stdout.
inline std::string run_command(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A path in single quotes for a shell command line.
inline std::string shell_quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The stored message `eml` decoded by read_mail.py, as its JSON text.
inline std::string read_mail_json(const std::filesystem::path& eml) {
  return run_command(shell_quoted(peers_dir() / "read_mail.py") + " " + shell_quoted(eml));
}

// The mails the SMTP peer stored in `dir` (NNNN.eml), in the order received, each decoded
// by read_mail.py as its JSON text; none when the folder is not there.
inline std::vector<std::string> read_stored_mails(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(dir))
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".eml") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(read_mail_json(f));
  return out;
}

}  // namespace velmora::test
