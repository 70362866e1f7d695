#include "platform/headless_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace velmora::platform {

namespace {

// The write end of the host's wake-up pipe, for the signal handler. Each wake-up is two
// bytes, written at once: {code, 0} from exit(), {0xff, 0xff} from a signal.
std::atomic<int> signal_pipe{-1};

struct sigaction previous_int, previous_term, previous_hup;

void on_signal(int) {
  int fd = signal_pipe.load();
  if (fd < 0) return;
  int saved = errno;
  std::uint8_t byte[2] = {0xff, 0xff};
  (void)!::write(fd, byte, 2);
  errno = saved;
}

void write_code(int fd, int code) {
  std::uint8_t byte[2] = {static_cast<std::uint8_t>(code & 0xff), 0};
  (void)!::write(fd, byte, 2);
}

}  // namespace

HeadlessHost::HeadlessHost(std::function<void(RunEvent)> on_run_event)
    : on_run_event_(std::move(on_run_event)) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  signal_pipe.store(wake_[1]);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
  sigaction(SIGHUP, &action, &previous_hup);  // the terminal closed: end as on SIGTERM
}

HeadlessHost::~HeadlessHost() {
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
  sigaction(SIGHUP, &previous_hup, nullptr);
  signal_pipe.store(-1);
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

int HeadlessHost::run() {
  if (on_run_event_) on_run_event_(RunEvent::Ready);
  int code = 0;
  while (wake_[0] >= 0) {
    pollfd p{wake_[0], POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    std::uint8_t message[2];
    ssize_t n = ::read(wake_[0], message, 2);
    if (n == 2) {
      code = message[1] == 0xff ? 0 : message[0];
      break;
    }
  }
  if (on_run_event_) on_run_event_(RunEvent::ExitRequested);
  if (on_run_event_) on_run_event_(RunEvent::Exit);
  return code;
}

void HeadlessHost::exit(int code) {
  if (wake_[1] >= 0) write_code(wake_[1], code);
}

}  // namespace velmora::platform
