// Test helper: invoke a command through the hosts' invoke handler and wait (bounded) for
// its one answer.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"

namespace velmora::commands::testing {

// Collects the answers of one request; more than one answer is a failure of the frame.
class AnswerBox {
 public:
  void put(std::string answer) {
    std::lock_guard lock(mutex_);
    ++count_;
    answer_ = std::move(answer);
    ready_.notify_all();
  }
  // The answer text, or "" after the time-out.
  std::string wait(std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return count_ > 0; });
    return answer_.value_or("");
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<std::string> answer_;
  int count_ = 0;
};

inline std::string invoke(const InvokeHandler& handler, const std::string& name,
                          const std::string& args_json = "{}") {
  auto box = std::make_shared<AnswerBox>();
  handler(name, args_json, [box](std::string answer) { box->put(std::move(answer)); });
  return box->wait();
}

}  // namespace velmora::commands::testing
