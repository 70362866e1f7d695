// The host without a window (`velmora --headless`, tests): its loop waits until SIGINT,
// SIGTERM or exit(), with the same run events as the window. Events have no page to go to.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/host.hpp"

namespace velmora::platform {

class HeadlessHost final : public Host {
 public:
  // Installs the SIGINT and SIGTERM handlers at once, so a signal that comes before run()
  // still ends the loop. Only one HeadlessHost may exist at a time.
  explicit HeadlessHost(std::function<void(RunEvent)> on_run_event = {});
  ~HeadlessHost() override;
  HeadlessHost(const HeadlessHost&) = delete;
  HeadlessHost& operator=(const HeadlessHost&) = delete;

  // Returns the code given to exit(), or 0 after a signal.
  int run() override;
  void exit(int code) override;
  void emit(std::string_view, std::string) override {}

 private:
  std::function<void(RunEvent)> on_run_event_;
  int wake_[2] = {-1, -1};
};

}  // namespace velmora::platform
