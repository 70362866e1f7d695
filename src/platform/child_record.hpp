// The record of the children that must not outlive the program: one line per running child
// ("<pid> <start time> <program>") in a file of the data folder, written when the child
// starts and taken out when it has been stopped. A child the parent-death signal could not
// reach (a program of ours that slipped out, a kernel that lost the signal) is still listed
// at the next start, which ends it: only when the process of that pid has the same start
// time and runs the same program, so that a pid the system has given to somebody else is
// never touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform {

// When the process `pid` started, in clock ticks after boot (/proc/<pid>/stat); nothing
// when it does not exist.
[[nodiscard]] std::optional<std::uint64_t> process_start_time(pid_t pid);

class ChildRecord {
 public:
  explicit ChildRecord(std::filesystem::path file) : file_(std::move(file)) {}

  void add(pid_t pid, const std::string& program);
  void remove(pid_t pid);

  // Ends (SIGKILL, with its process group) every listed process that is still the one
  // listed, writes one line to stderr for each, and empties the record. Answers the pids
  // ended.
  std::vector<pid_t> end_leftovers();

 private:
  struct Entry {
    pid_t pid = 0;
    std::uint64_t start_time = 0;
    std::string program;
  };
  std::vector<Entry> read() const;
  void write(const std::vector<Entry>& entries) const;

  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace velmora::platform
