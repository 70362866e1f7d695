/*
 * Carries a one-line request from a second process to the running one over a Unix stream socket in
 * the data folder. The listening side binds the socket and serves connections one after another on
 * a detached thread; the asking side connects, sends "present" and counts only an "ok" as success.
 * Both build the address and read lines with the same helpers.
 */
#include "app/present_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace velmora::app {

namespace fs = std::filesystem;

namespace {

// Milliseconds for one poll in read_line, so a silent client holds up the accept loop for two
// seconds.
constexpr int kWaitMs = 2000;

std::optional<sockaddr_un> socket_address(const fs::path& data_dir) {
  const std::string path = (data_dir / std::string(kPresentSocketName)).string();
  sockaddr_un address{};
  // The path must leave room for its terminating zero: with the 108 bytes Linux gives sun_path,
  // 107 characters fit and 108 are refused.
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Reads up to a newline (or `limit` bytes) within the wait; what came.
std::string read_line(int fd, std::size_t limit = 64) {
  std::string line;
  char c;
  while (line.size() < limit) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMs) <= 0) break;
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  return line;
}

// MSG_NOSIGNAL turns a vanished peer into an ignored error; without it SIGPIPE would by default
// end the whole program.
void write_text(int fd, std::string_view text) {
  (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
}

}  // namespace

bool listen_for_present_requests(const fs::path& data_dir, std::function<void()> present) {
  const auto address = socket_address(data_dir);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ::unlink(address->sun_path);
  // bind fails on an existing file, hence the unlink before it. The mode is set before listen,
  // since nobody can connect until then.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::chmod(address->sun_path, 0600) != 0 || ::listen(fd, 8) != 0) {
    fmt::print(stderr, "Öne getirme soketi açılamadı: {}\n", std::strerror(errno));
    ::close(fd);
    return false;
  }
  try {
    std::thread([fd, present = std::move(present)] {
      for (;;) {
        const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
          // These two errors concern a single call or connection; any other ends the loop and
          // closes the socket.
          if (errno == EINTR || errno == ECONNABORTED) continue;
          break;
        }
        // Only our own user reaches the socket (0600 in a 0700 folder); the peer is
        // checked all the same.
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
                               peer.uid == ::getuid();
        // A foreign user's connection is closed unread and unanswered. The "ok" goes out after
        // present() returns, so the asking side's wait includes that call.
        if (same_user && read_line(client) == "present") {
          if (present) present();
          write_text(client, "ok\n");
        }
        ::close(client);
      }
      ::close(fd);
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    return false;
  }
  return true;
}

bool ask_to_present(const fs::path& data_dir) {
  const auto address = socket_address(data_dir);
  if (!address) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    write_text(fd, "present\n");
    answered = read_line(fd) == "ok";
  }
  ::close(fd);
  return answered;
}

}  // namespace velmora::app
