// The IMAP poll step against Debian's python3 imaplib, in one run, on one Dovecot inbox
// (tests/peers/imap_peer.sh) of 2,000 unread newsletters of the last days, ~116 MB, every
// 20th with a 1 MB photo attached:
//   - ours, recorded: every Message-ID already in processed_mail_ids, so the cycle is the
//     UID SEARCH and the header pass alone (no body fetched);
//   - ours, new: an empty processed_mail_ids, so every mail is fetched whole, read, judged
//     a newsletter and recorded (left unread);
//   - the peer: bench/mail/imaplib_peer.py, UID SEARCH and UID FETCH 1:* BODY.PEEK[].
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "db/database.hpp"
#include "db/db_handle.hpp"
#include "db/test_support.hpp"
#include "mail/poller.hpp"
#include "peers/imap_peer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using namespace std::chrono_literals;

constexpr int kMails = 2000;

std::string newsletter(int n) {
  std::string out = fmt::format(
      "From: Mağaza Bülteni <bulten@magaza.example>\r\nTo: studio@example.test\r\n"
      "Subject: Haftanın fırsatları #{}\r\nMessage-ID: <bulten-{}@magaza.example>\r\n"
      "Date: Mon, 21 Dec 2026 12:00:00 +0000\r\nList-Unsubscribe: <mailto:cik@magaza.example>\r\n"
      "MIME-Version: 1.0\r\n",
      n, n);
  std::string text;
  while (text.size() < 8000) text += "Bu hafta tüm çerçevelerde ve albümlerde yüzde yirmi indirim sizi bekliyor.\r\n";
  if (n % 20 != 0) return out + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text;
  out += "Content-Type: multipart/mixed; boundary=\"SINIR\"\r\n\r\n--SINIR\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + text +
         "--SINIR\r\nContent-Type: image/jpeg; name=\"foto.jpg\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  const std::string line(76, 'Q');
  for (std::size_t written = 0; written < (1u << 20); written += line.size() + 2) out += line + "\r\n";
  return out + "--SINIR--\r\n";
}

struct Inbox {
  test::TempDir dir;
  std::unique_ptr<test::ImapPeer> peer;
  std::shared_ptr<db::DbHandle> db;
  records::AppSettings settings;
  std::uint64_t bytes = 0;

  Inbox() {
    chmod(dir.path.c_str(), 0711);
    test::make_test_pki(dir.path / "pki");
    setenv("VELMORA_TEST_CA_FILE", (dir.path / "pki" / "ca.pem").c_str(), 1);
    peer = std::make_unique<test::ImapPeer>(dir.path / "imap", dir.path / "pki");
    const fs::path cur = peer->maildir() / "cur";
    fs::create_directories(cur);
    const auto when = std::chrono::system_clock::now() - 48h;
    const timespec times[2] = {{std::chrono::system_clock::to_time_t(when), 0},
                               {std::chrono::system_clock::to_time_t(when), 0}};
    for (int n = 0; n < kMails; ++n) {
      const fs::path file = cur / fmt::format("{}.M{}P1.bench:2,", 1700000000 + n, n);
      const std::string raw = newsletter(n);
      bytes += raw.size();
      std::ofstream(file, std::ios::binary) << raw;
      utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    if (getuid() == 0) test::run_command("chown -R nobody:nogroup " + test::shell_quoted(peer->maildir()));
    if (!peer->process.ready()) throw std::runtime_error("imap peer did not start");
    auto conn = db::open_database(dir.path / "velmora.db");
    if (!conn) throw std::runtime_error(conn.error().message);
    db = std::make_shared<db::DbHandle>(std::move(*conn));
    settings.imap_host = "127.0.0.1";
    settings.imap_port = static_cast<std::uint16_t>(peer->port());
    settings.imap_user = "u";
    settings.imap_password = "p";
  }
  Status cycle() {
    mail::ImapPollMemory memory;
    const mail::MailHooks hooks =
        mail::standard_mail_hooks(
            [](std::string_view, std::string_view, std::string_view, std::string_view) -> Status { return {}; });
    return mail::poll_imap(*db, settings, hooks, memory);
  }
  void forget() {
    auto conn = db->lock();
    (void)conn->execute("DELETE FROM processed_mail_ids");
  }
  std::int64_t recorded() {
    auto conn = db->lock();
    return conn->query_row("SELECT count(*) FROM processed_mail_ids", [](const db::Statement& s) { return s.column_i64(0); })
        .value_or(-1);
  }
};

Inbox& inbox() {
  static Inbox i;
  return i;
}

void BM_Poll2000_Ours_Recorded(benchmark::State& state) {
  Inbox& in = inbox();
  if (in.recorded() != kMails) (void)in.cycle();
  for (auto _ : state)
    if (auto done = in.cycle(); !done) state.SkipWithError(done.error().message.c_str());
  state.counters["recorded"] = static_cast<double>(in.recorded());
}
BENCHMARK(BM_Poll2000_Ours_Recorded)->Unit(benchmark::kMillisecond)->Iterations(5);

// The IMAP part of the recorded cycle alone: log-in, SELECT, UID SEARCH and the header
// pass, without reading the headers or asking the database.
void BM_Poll2000_Ours_SearchAndHeaderPassOnly(benchmark::State& state) {
  Inbox& in = inbox();
  std::size_t headers = 0;
  for (auto _ : state) {
    auto imap = mail::ImapSession::open(in.settings.imap_host, in.settings.imap_port);
    if (!imap || !imap->login("u", "p") || !imap->select("INBOX")) {
      state.SkipWithError("imap");
      break;
    }
    auto uids = imap->search_unseen(mail::search_since(std::chrono::system_clock::now()));
    auto found = uids ? imap->fetch_headers(*uids) : std::unexpected(uids.error());
    if (!found) {
      state.SkipWithError("imap");
      break;
    }
    headers = found->size();
    (void)imap->logout();
  }
  state.counters["headers"] = static_cast<double>(headers);
}
BENCHMARK(BM_Poll2000_Ours_SearchAndHeaderPassOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

// The reading of the header pass's 2,000 answers alone (parse_mail and mail_header), and
// the processed-id lookup of 2,000 ids alone.
void BM_Poll2000_Ours_HeaderReadingOnly(benchmark::State& state) {
  Inbox& in = inbox();
  auto imap = mail::ImapSession::open(in.settings.imap_host, in.settings.imap_port);
  if (!imap || !imap->login("u", "p") || !imap->select("INBOX")) return state.SkipWithError("imap");
  auto uids = imap->search_unseen(std::nullopt);
  auto headers = uids ? imap->fetch_headers(*uids) : std::unexpected(uids.error());
  if (!headers) return state.SkipWithError("imap");
  const mail::MailHooks hooks = mail::standard_mail_hooks({});
  std::vector<std::string> ids;
  for (int n = 0; n < kMails; ++n) ids.push_back(fmt::format("<bulten-{}@magaza.example>", n));
  const bool lookups = state.range(0) == 1;
  for (auto _ : state) {
    auto conn = in.db->lock();
    if (lookups) benchmark::DoNotOptimize(hooks.processed_among(*conn, ids));
    else
      for (const auto& h : *headers) benchmark::DoNotOptimize(hooks.read(h.header_bytes));
  }
}
BENCHMARK(BM_Poll2000_Ours_HeaderReadingOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Poll2000_Ours_NewNewsletters(benchmark::State& state) {
  Inbox& in = inbox();
  for (auto _ : state) {
    state.PauseTiming();
    in.forget();
    state.ResumeTiming();
    if (auto done = in.cycle(); !done) state.SkipWithError(done.error().message.c_str());
  }
  state.counters["recorded"] = static_cast<double>(in.recorded());
  state.counters["MB"] = static_cast<double>(in.bytes) / 1e6;
}
BENCHMARK(BM_Poll2000_Ours_NewNewsletters)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Poll2000_PythonImaplib(benchmark::State& state) {
  Inbox& in = inbox();
  const auto since = mail::search_since(std::chrono::system_clock::now());
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string date = fmt::format("{:02}-{}-{}", unsigned(since.day()), kMonths[unsigned(since.month()) - 1],
                                       int(since.year()));
  const std::string command = fmt::format("/usr/bin/python3 '{}/mail/imaplib_peer.py' 127.0.0.1 {} '{}' u p {}",
                                          VELMORA_BENCH_DIR, in.peer->port(),
                                          (in.dir.path / "pki" / "ca.pem").string(), date);
  double found = 0;
  for (auto _ : state) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    double seconds = 0, count = 0, read = 0;
    if (!pipe || std::fscanf(pipe.get(), "%lf %lf %lf", &seconds, &count, &read) != 3) {
      state.SkipWithError("imaplib peer failed");
      break;
    }
    found = count;
    state.SetIterationTime(seconds);
  }
  state.counters["found"] = found;
}
BENCHMARK(BM_Poll2000_PythonImaplib)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
