// Test helpers for the IMAP peer (imap_peer.sh): the running Dovecot with its Maildir,
// messages written into it, the flags it holds, and a TCP relay in front of it that cuts
// or stalls the stream after a number of bytes. Header-only; for tests only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "peers/peer_process.hpp"

namespace velmora::test {

struct ImapPeer {
  std::filesystem::path dir;
  std::string host;
  PeerProcess process;

  ImapPeer(std::filesystem::path d, const std::filesystem::path& pki, std::string h = "127.0.0.1",
           std::string user = "u", std::string password = "p")
      : dir(std::move(d)), host(std::move(h)),
        process({(peers_dir() / "imap_peer.sh").string(), dir.string(), pki.string(), host, user, password}) {}

  [[nodiscard]] int port() const { return process.port("imaps"); }
  [[nodiscard]] std::filesystem::path maildir() const { return dir / "home" / "mail" / "Maildir"; }
  [[nodiscard]] std::string log() const {
    std::ifstream in(dir / "dovecot.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // The log from byte `from` on, once it holds `logouts` "Logged out" lines (Dovecot's
  // log process writes them a moment after the client has gone), or after 5 s.
  [[nodiscard]] std::string log_after_logouts(std::size_t from, int logouts = 1) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      std::string text = log();
      text = from < text.size() ? text.substr(from) : std::string();
      int n = 0;
      for (auto at = text.find("Logged out"); at != std::string::npos; at = text.find("Logged out", at + 1)) ++n;
      if (n >= logouts || std::chrono::steady_clock::now() > deadline) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

// Writes one message into the Maildir's cur/ before the peer starts (or new/ after),
// with INTERNALDATE `date` and, when `seen`, the \Seen flag.
inline void add_mail(const std::filesystem::path& maildir, int n, const std::string& raw,
                     std::chrono::system_clock::time_point date, bool seen, bool running = false) {
  const std::string name = "10000" + std::to_string(1000 + n) + ".M" + std::to_string(n) + "P1.test" +
                           (running ? "" : (seen ? ":2,S" : ":2,"));
  const auto tmp = maildir / "tmp" / name;
  { std::ofstream(tmp, std::ios::binary) << raw; }
  const auto t = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
  run_command("touch -d @" + std::to_string(t) + " " + shell_quoted(tmp));
  std::filesystem::rename(tmp, maildir / (running ? "new" : "cur") / name);
  if (getuid() == 0) run_command("chown -R nobody:nogroup " + shell_quoted(maildir));
}

// "UID 1 FLAGS (\Seen)" lines of every message, read by Debian's python3 imaplib
// (the mailbox EXAMINEd: reading changes no flag).
inline std::string imap_flags(const ImapPeer& peer, const std::filesystem::path& ca) {
  static constexpr const char* kScript =
      "import imaplib, ssl, sys\n"
      "m = imaplib.IMAP4_SSL(sys.argv[1], int(sys.argv[2]), ssl_context=ssl.create_default_context(cafile=sys.argv[3]))\n"
      "m.login(\"u\", \"p\")\n"
      "m.select(\"INBOX\", readonly=True)\n"
      "t, d = m.uid(\"FETCH\", \"1:*\", \"(FLAGS)\")\n"
      "print(chr(10).join(x.decode() for x in d if x))\n"
      "m.logout()\n";
  return run_command("/usr/bin/python3 -c " + shell_quoted(kScript) + " " + peer.host + " " +
                     std::to_string(peer.port()) + " " + shell_quoted(ca));
}

// A TCP relay on 127.0.0.1 in front of `upstream_port`: connections pass through until
// `cut_after` bytes came from the server, then it drops both sides (or, with `stall`,
// forwards nothing more). Every wait is bounded; it ends when the object goes.
class TcpRelay {
 public:
  TcpRelay(int upstream_port, std::size_t cut_after, bool stall)
      : upstream_(upstream_port), cut_after_(cut_after), stall_(stall) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener_, 4);
    socklen_t len = sizeof a;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TcpRelay() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::size_t forwarded() const { return forwarded_; }

 private:
  static int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }
  void serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 100) != 1) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = connect_to(upstream_);
      if (client >= 0 && server >= 0) pump(client, server);
      if (client >= 0) close(client);
      if (server >= 0) close(server);
    }
  }
  void pump(int client, int server) {
    char buf[16384];
    bool cut = false;
    while (!stop_) {
      pollfd p[2] = {{client, POLLIN, 0}, {server, static_cast<short>(cut ? 0 : POLLIN), 0}};
      if (poll(p, 2, 100) <= 0) continue;
      if (p[0].revents & (POLLIN | POLLHUP)) {
        const ssize_t n = read(client, buf, sizeof buf);
        if (n <= 0) return;
        if (!cut && write(server, buf, static_cast<std::size_t>(n)) != n) return;
      }
      if (!cut && (p[1].revents & (POLLIN | POLLHUP))) {
        const std::size_t room = cut_after_ - forwarded_;
        const ssize_t n = read(server, buf, std::min(sizeof buf, room));
        if (n <= 0) return;
        if (write(client, buf, static_cast<std::size_t>(n)) != n) return;
        forwarded_ += static_cast<std::size_t>(n);
        if (forwarded_ >= cut_after_) {
          if (!stall_) return;
          cut = true;
        }
      }
    }
  }

  int upstream_;
  std::size_t cut_after_;
  bool stall_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> forwarded_{0};
  std::thread thread_;
};

}  // namespace velmora::test
