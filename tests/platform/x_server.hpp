// A private X server (Xvfb) for one window test: it picks its own display number
// (-displayfd), so parallel tests never race for one, and it ends with the test.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace velmora::testing {

class XServer {
 public:
  // Starts Xvfb with a screen of `geometry` ("1400x900x24"); check ok() after.
  explicit XServer(const std::string& geometry) {
    if (!platform::find_in_path("Xvfb")) {
      problem_ = "Xvfb is not installed";
      return;
    }
    auto process = platform::Process::start(
        {"Xvfb", {"-displayfd", "1", "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"}});
    if (!process) {
      problem_ = process.error().message;
      return;
    }
    process_.emplace(std::move(*process));
    // Both pipes are read for as long as the server runs, so that it never blocks on them.
    stderr_.emplace(process_->take_stderr(), [](std::string) {});
    stdout_.emplace(process_->take_stdout(), [this](std::string line) {
      std::lock_guard lock(mutex_);
      if (number_.empty()) number_ = line;
      arrived_.notify_all();
    });
    std::string number;
    {
      std::unique_lock lock(mutex_);
      arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return !number_.empty(); });
      number = number_;
    }
    if (number.empty()) {
      problem_ = "Xvfb did not report a display";
      return;
    }
    display_ = ":" + number;
  }

  [[nodiscard]] bool ok() const { return !display_.empty(); }
  [[nodiscard]] const std::string& problem() const { return problem_; }
  [[nodiscard]] const std::string& display() const { return display_; }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string number_;
  std::optional<platform::Process> process_;  // stopped after the readers below are gone
  std::optional<platform::LineReader> stdout_;
  std::optional<platform::LineReader> stderr_;
  std::string display_;
  std::string problem_;
};

}  // namespace velmora::testing
