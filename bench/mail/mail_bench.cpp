// Fetched mails against Python's email package, in one run, on the same 1,000 files
// written by bench/mail/make_mails.py (customer replies in four charsets, HTML, quoted
// earlier mails, newsletters, automatic replies; every 20th with a 1 MB photo):
//   - ours: read, parse_mail, classify_inbound_mail (on an empty database, and on one of
//     5,000 weddings and 2,000 sessions), mail_text_body and strip_quoted_reply;
//   - the peer: bench/mail/python_peer.py, the same steps with email.policy.default, the
//     loop timed inside Python.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "mail/inbound.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

struct Corpus {
  fs::path dir;
  std::vector<fs::path> files;
  std::vector<std::string> senders;
  Corpus() {
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    dir = ::mkdtemp(pattern.data());
    const std::string command =
        fmt::format("/usr/bin/python3 '{}/mail/make_mails.py' '{}/mails'", VELMORA_BENCH_DIR, dir.string());
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe.get())) {
      std::string s(line);
      while (!s.empty() && s.back() == '\n') s.pop_back();
      senders.push_back(s);
    }
    for (std::size_t i = 0; i < senders.size(); ++i) files.push_back(dir / "mails" / fmt::format("{:04}.eml", i));
  }
  ~Corpus() { fs::remove_all(dir); }
};

const Corpus& corpus() {
  static const Corpus c;
  return c;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

db::Connection database(const fs::path& file, bool studio_sized) {
  auto conn = db::open_database(file);
  if (!conn) throw std::runtime_error(conn.error().message);
  if (studio_sized) {
    (void)conn->execute_batch("BEGIN");
    for (int i = 0; i < 5000; ++i)
      (void)conn->execute("INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary)"
                          " VALUES (?1, '2026-06-24', 'Çırağan Sarayı Boğaz Salonu', 'Ayşe Gülşen', 'Ömer Çağlar', ?2, ?3)",
                          fmt::format("w{}", i), fmt::format("gelin.damat{}@example.com", i),
                          fmt::format("+90532{:07}", i));
    for (int i = 0; i < 2000; ++i)
      (void)conn->execute("INSERT INTO message_sessions (id, channel, sender_id, state, created_at, updated_at)"
                          " VALUES (?1, 'email', ?2, 'WEDDING_SEARCH', '2026-06-01T00:00:00+00:00',"
                          " '2026-06-01T00:00:00+00:00')",
                          fmt::format("s{}", i), fmt::format("eski{}@example.net", i));
    (void)conn->execute_batch("COMMIT");
  }
  return std::move(*conn);
}

void ours(benchmark::State& state, bool studio_sized) {
  const Corpus& c = corpus();
  if (c.files.size() != 1000) {
    state.SkipWithError("make_mails.py did not write 1,000 mails");
    return;
  }
  const fs::path db_file = c.dir / (studio_sized ? "studio.db" : "empty.db");
  db::Connection conn = database(db_file, studio_sized);
  std::size_t accepted = 0, text_bytes = 0;
  for (auto _ : state) {
    accepted = 0;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      auto mail = mail::parse_mail(read_file(c.files[i]));
      if (!mail) continue;
      if (mail::classify_inbound_mail(conn, c.senders[i], *mail, "wedding")) ++accepted;
      text_bytes += mail::strip_quoted_reply(mail::mail_text_body(*mail)).size();
    }
  }
  benchmark::DoNotOptimize(text_bytes);
  state.counters["accepted"] = static_cast<double>(accepted);
}

void BM_Mails1000_Ours_EmptyDatabase(benchmark::State& state) { ours(state, false); }
void BM_Mails1000_Ours_StudioDatabase(benchmark::State& state) { ours(state, true); }
BENCHMARK(BM_Mails1000_Ours_EmptyDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Mails1000_Ours_StudioDatabase)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Mails1000_PythonEmail(benchmark::State& state) {
  const Corpus& c = corpus();
  const std::string command =
      fmt::format("/usr/bin/python3 '{}/mail/python_peer.py' '{}/mails'", VELMORA_BENCH_DIR, c.dir.string());
  double accepted = 0;
  for (auto _ : state) {
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    double seconds = -1;
    if (!pipe || std::fscanf(pipe.get(), "%lf %lf", &seconds, &accepted) != 2) {
      state.SkipWithError("python_peer.py did not answer");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["accepted"] = accepted;
}
BENCHMARK(BM_Mails1000_PythonEmail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
