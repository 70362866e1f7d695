#include "platform/headless_host.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

namespace velmora::platform {
namespace {
using namespace std::chrono_literals;

TEST(HeadlessHost, RunsUntilExitWithTheRunEventsInOrder) {
  std::vector<RunEvent> events;
  HeadlessHost host([&](RunEvent event) { events.push_back(event); });
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    host.exit(7);
  });
  EXPECT_EQ(host.run(), 7);
  stopper.join();
  EXPECT_EQ(events, (std::vector<RunEvent>{RunEvent::Ready, RunEvent::ExitRequested, RunEvent::Exit}));
}

TEST(HeadlessHost, EndsWithStatusZeroOnSigtermAndSigint) {
  for (int sig : {SIGTERM, SIGINT}) {
    HeadlessHost host;
    std::thread signaller([&] {
      std::this_thread::sleep_for(50ms);
      ::kill(::getpid(), sig);
    });
    EXPECT_EQ(host.run(), 0);
    signaller.join();
  }
}

TEST(HeadlessHost, ASignalBeforeRunStillEndsIt) {
  HeadlessHost host;
  ::raise(SIGTERM);
  EXPECT_EQ(host.run(), 0);
}

}  // namespace
}  // namespace velmora::platform
