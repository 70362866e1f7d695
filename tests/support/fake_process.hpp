// A process launcher for tests: programs that are only pretended, whose output lines and
// end the test writes, in place of the platform's SystemProcessLauncher.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "platform/process.hpp"

namespace velmora::test {

// A program that is only pretended: the test writes its output lines and ends it.
class FakeProcess final : public platform::LaunchedProcess {
 public:
  FakeProcess(pid_t pid, platform::Launch launch) : pid_(pid), launch_(std::move(launch)) {}

  [[nodiscard]] pid_t pid() const override { return pid_; }
  [[nodiscard]] std::optional<int> exit_code() override;
  std::optional<int> stop(std::chrono::milliseconds grace = platform::kDefaultStopGrace) override;

  [[nodiscard]] const platform::Command& command() const { return launch_.command; }
  void write_stdout(std::string line);
  void write_stderr(std::string line);
  void exit(int code);
  [[nodiscard]] bool stopped() const;

 private:
  pid_t pid_;
  platform::Launch launch_;
  mutable std::mutex mutex_;
  std::optional<int> exit_code_;
  bool stopped_ = false;
};

class FakeProcessLauncher final : public platform::ProcessLauncher {
 public:
  [[nodiscard]] Result<std::unique_ptr<platform::LaunchedProcess>> launch(platform::Launch launch) override;

  // The programs started so far, oldest first (they stay valid after the caller dropped
  // them).
  [[nodiscard]] std::vector<std::shared_ptr<FakeProcess>> launched() const;
  // The next launch fails with this text.
  void fail_next(std::string message);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeProcess>> launched_;
  std::optional<std::string> failure_;
};

}  // namespace velmora::test
