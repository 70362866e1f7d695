// The fixture of the IMAP tests: a test PKI trusted through VELMORA_TEST_CA_FILE, a real
// database, settings for a Dovecot peer and small readers of what the peer holds.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>

#include "db/db_handle.hpp"
#include "db/test_support.hpp"
#include "mail/imap.hpp"
#include "mail/poller.hpp"
#include "peers/imap_peer.hpp"
#include "poll_hooks.hpp"

namespace velmora::mail::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline const auto kNow = std::chrono::system_clock::now();

inline std::string mail_text(const std::string& from, const std::string& subject, const std::string& body,
                      const std::string& id, const std::string& extra = "") {
  std::string out = "From: " + from + "\r\nTo: studio@example.test\r\nSubject: " + subject + "\r\n";
  if (!id.empty()) out += "Message-ID: " + id + "\r\n";
  return out + extra + "Date: Mon, 21 Dec 2026 12:00:00 +0000\r\n\r\n" + body + "\r\n";
}

class ImapTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  fs::path pki = dir.path / "pki";
  std::unique_ptr<test::ScopedEnv> ca;
  std::shared_ptr<db::DbHandle> db;

  void SetUp() override {
    chmod(dir.path.c_str(), 0711);  // Dovecot's mail process runs as nobody
    test::make_test_pki(pki);
    ca = std::make_unique<test::ScopedEnv>("VELMORA_TEST_CA_FILE", (pki / "ca.pem").string());
    auto conn = db::open_database(dir.path / "velmora.db");
    ASSERT_TRUE(conn);
    db = std::make_shared<db::DbHandle>(std::move(*conn));
  }

  records::AppSettings settings(int port, std::string host = "127.0.0.1") const {
    records::AppSettings s;
    s.imap_host = std::move(host);
    s.imap_port = static_cast<std::uint16_t>(port);
    s.imap_user = "u";
    s.imap_password = "p";
    return s;
  }
  int seen_count(const test::ImapPeer& peer) const {
    const std::string flags = test::imap_flags(peer, pki / "ca.pem");
    int n = 0;
    for (auto at = flags.find("\\Seen"); at != std::string::npos; at = flags.find("\\Seen", at + 1)) ++n;
    return n;
  }
  std::int64_t processed_ids() {
    auto conn = db->lock();
    return conn->query_row("SELECT count(*) FROM processed_mail_ids",
                           [](const db::Statement& s) { return s.column_i64(0); }).value_or(-1);
  }
};

}  // namespace velmora::mail::testing
