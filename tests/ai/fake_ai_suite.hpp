// The fake chat-completion service over HTTPS with the test CA, started once for a whole
// suite: the base of the client's and the turn's fixtures.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

#include "ai/client.hpp"
#include "db/test_support.hpp"
#include "peers/fake_ai.hpp"
#include "peers/peer_process.hpp"

namespace velmora::ai {

class FakeAiSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new test::TempDir;
    test::make_test_pki(pki_->path / "pki");
    ai_ = new test::FakeAi(pki_->path / "pki");
  }
  static void TearDownTestSuite() {
    delete ai_;
    ai_ = nullptr;
    delete pki_;
    pki_ = nullptr;
  }

  // Requests go to the fake service, trusted through the test CA; rate-limit waits are skipped.
  static AiClientOptions fake_client() {
    return {.base = [](std::string_view) { return ai_->base(); },
            .ca_file = (pki_->path / "pki" / "ca.pem").string(),
            .sleep = [](std::chrono::milliseconds) {}};
  }

  inline static test::TempDir* pki_ = nullptr;
  inline static test::FakeAi* ai_ = nullptr;
};

}  // namespace velmora::ai
