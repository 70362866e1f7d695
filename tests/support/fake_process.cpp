#include "support/fake_process.hpp"

#include <signal.h>

#include <utility>

namespace velmora::test {

std::optional<int> FakeProcess::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

std::optional<int> FakeProcess::stop(std::chrono::milliseconds) {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  if (!exit_code_) exit_code_ = 128 + SIGTERM;
  return exit_code_;
}

void FakeProcess::write_stdout(std::string line) {
  if (launch_.on_stdout) launch_.on_stdout(std::move(line));
}

void FakeProcess::write_stderr(std::string line) {
  if (launch_.on_stderr) launch_.on_stderr(std::move(line));
}

void FakeProcess::exit(int code) {
  std::lock_guard lock(mutex_);
  if (!exit_code_) exit_code_ = code;
}

bool FakeProcess::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

namespace {

// What the caller owns: stopping it stops the shared fake the test looks at.
class FakeHandle final : public platform::LaunchedProcess {
 public:
  explicit FakeHandle(std::shared_ptr<FakeProcess> fake) : fake_(std::move(fake)) {}
  [[nodiscard]] pid_t pid() const override { return fake_->pid(); }
  [[nodiscard]] std::optional<int> exit_code() override { return fake_->exit_code(); }
  std::optional<int> stop(std::chrono::milliseconds grace) override { return fake_->stop(grace); }

 private:
  std::shared_ptr<FakeProcess> fake_;
};

}  // namespace

Result<std::unique_ptr<platform::LaunchedProcess>> FakeProcessLauncher::launch(platform::Launch launch) {
  std::lock_guard lock(mutex_);
  if (failure_) return fail(*std::exchange(failure_, std::nullopt));
  auto fake = std::make_shared<FakeProcess>(static_cast<pid_t>(100000 + launched_.size()),
                                            std::move(launch));
  launched_.push_back(fake);
  return std::make_unique<FakeHandle>(std::move(fake));
}

std::vector<std::shared_ptr<FakeProcess>> FakeProcessLauncher::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

void FakeProcessLauncher::fail_next(std::string message) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(message);
}

}  // namespace velmora::test
