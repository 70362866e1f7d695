#include "platform/child_record.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

std::string read_proc(pid_t pid, const char* name) {
  std::ifstream in(fmt::format("/proc/{}/{}", pid, name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether `pid` runs `program`: its executable, or (a script, or a program started through
// env) one of its arguments.
bool runs_program(pid_t pid, const std::string& program) {
  std::error_code error;
  const fs::path exe = fs::read_symlink(fmt::format("/proc/{}/exe", pid), error);
  if (!error && exe == program) return true;
  const std::string cmdline = read_proc(pid, "cmdline");
  std::string_view rest = cmdline;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\0');
    if (rest.substr(0, end) == program) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> process_start_time(pid_t pid) {
  const std::string stat = read_proc(pid, "stat");
  // The command name may hold blanks and parentheses: the fields start after the last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // Field 3 (state) is the first after the name; the start time is field 22.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 3 && field == "Z") return std::nullopt;
    if (index == 22) {
      std::uint64_t value = 0;
      const auto [end, rc] = std::from_chars(field.data(), field.data() + field.size(), value);
      if (rc != std::errc()) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

std::vector<ChildRecord::Entry> ChildRecord::read() const {
  std::vector<Entry> entries;
  std::ifstream in(file_);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry entry;
    if (!(fields >> entry.pid >> entry.start_time) || entry.pid <= 1) continue;
    std::getline(fields >> std::ws, entry.program);
    if (!entry.program.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

void ChildRecord::write(const std::vector<Entry>& entries) const {
  std::error_code error;
  if (entries.empty()) {
    fs::remove(file_, error);
    return;
  }
  const fs::path temporary = file_.string() + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::string text;
  for (const Entry& entry : entries)
    text += fmt::format("{} {} {}\n", entry.pid, entry.start_time, entry.program);
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (written) fs::rename(temporary, file_, error);
  else fs::remove(temporary, error);
}

void ChildRecord::add(pid_t pid, const std::string& program) {
  const auto started = process_start_time(pid);
  if (!started) return;
  std::lock_guard lock(mutex_);
  auto entries = read();
  std::erase_if(entries, [&](const Entry& e) { return e.pid == pid; });
  entries.push_back({pid, *started, program});
  write(entries);
}

void ChildRecord::remove(pid_t pid) {
  std::lock_guard lock(mutex_);
  auto entries = read();
  if (std::erase_if(entries, [&](const Entry& e) { return e.pid == pid; }) > 0) write(entries);
}

std::vector<pid_t> ChildRecord::end_leftovers() {
  std::lock_guard lock(mutex_);
  std::vector<pid_t> ended;
  for (const Entry& entry : read()) {
    if (process_start_time(entry.pid) != entry.start_time || !runs_program(entry.pid, entry.program))
      continue;
    // It leads its own group, which holds whatever it started.
    if (::getpgid(entry.pid) == entry.pid) ::kill(-entry.pid, SIGKILL);
    ::kill(entry.pid, SIGKILL);
    fmt::print(stderr, "Önceki çalışmadan kalan program sonlandırıldı: {} (pid {})\n", entry.program,
               entry.pid);
    ended.push_back(entry.pid);
  }
  write({});
  return ended;
}

}  // namespace velmora::platform
