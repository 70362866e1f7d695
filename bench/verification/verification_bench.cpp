// One-time codes against their peers, in one run:
//   - one bcrypt hash at cost 12 through libxcrypt against Debian's python3-bcrypt (the
//     hash timed inside Python, without the interpreter's start);
//   - the lock wait of another thread (a one-row read every millisecond) while 20
//     issue_otp/check_otp calls run beside it, against the same 20 calls hashing under
//     the lock. Counters: p50/p99/max wait in milliseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/database.hpp"
#include "verification/bcrypt.hpp"
#include "verification/otp.hpp"
#include "verification/sessions.hpp"

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Steady = std::chrono::steady_clock;

struct BenchDir {
  fs::path path;
  BenchDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string and not a literal.
    std::string pattern = (fs::temp_directory_path() / "velmora-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~BenchDir() { fs::remove_all(path); }
};

void BM_BcryptCost12_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(verification::bcrypt_hash("048213"));
}
BENCHMARK(BM_BcryptCost12_Ours)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_BcryptCost12_PythonBcrypt(benchmark::State& state) {
  // The import runs before the clock is read, while the salt's generation falls inside the timed
  // span. The code hashed is the same as in the benchmark above.
  const char* command =
      "/usr/bin/python3 -c 'import bcrypt,time; t=time.perf_counter(); "
      "bcrypt.hashpw(b\"048213\", bcrypt.gensalt(12)); print(time.perf_counter()-t)'";
  for (auto _ : state) {
    // The deleter closes the pipe on every way out of the iteration and waits for the child to
    // end. It is not called when popen returned null.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command, "r"), pclose);
    double seconds = -1;
    if (!pipe || std::fscanf(pipe.get(), "%lf", &seconds) != 1 || seconds < 0) {
      state.SkipWithError("python3-bcrypt did not answer");
      return;
    }
    // With UseManualTime this value replaces the measured time, so starting the interpreter does
    // not count.
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_BcryptCost12_PythonBcrypt)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

// The same 20 calls with the hash computed while the lock is held, as a plain port of
// the store would do it.
void issue_under_lock(db::DbHandle& db, const std::string& id, const std::string& code) {
  // The guard lives until the function returns, so the whole hash is computed while the reader
  // thread waits.
  auto conn = db.lock();
  auto hash = verification::bcrypt_hash(code);
  (void)conn->execute("UPDATE message_sessions SET otp_hash = ?2, state = 'OTP_PENDING' WHERE id = ?1", id, *hash);
}
void check_under_lock(db::DbHandle& db, const std::string& id, const std::string& code) {
  auto conn = db.lock();
  auto hash = conn->query_row("SELECT otp_hash FROM message_sessions WHERE id = ?1",
                              [](const db::Statement& r) { return r.column_text(0); }, id);
  // Verifying costs another hash under the same lock. A match clears the stored hash, so the same
  // code cannot pass a second time.
  if (hash && verification::bcrypt_verify(code, *hash))
    (void)conn->execute("UPDATE message_sessions SET state = 'VERIFIED', otp_hash = NULL WHERE id = ?1", id);
}

// Runs ten issue and check pairs on this thread while a second thread keeps asking for the same
// lock, and reports how long that thread waited. The directory is declared before the database, so
// it is removed only after the database is closed.
void lock_wait(benchmark::State& state, bool hash_under_lock) {
  BenchDir dir;
  auto opened = db::open_database(dir.path / "velmora.db");
  if (!opened) {
    state.SkipWithError(opened.error().message.c_str());
    return;
  }
  db::DbHandle db(std::move(*opened));
  std::string id;
  {
    // The block releases the lock before the reader starts and before the calls below ask for it
    // themselves.
    auto conn = db.lock();
    id = *verification::find_or_create_session(*conn, "email", "ayse.yilmaz@example.com");
  }
  // Only the reader writes here while it runs. The sort below comes after the thread has been
  // joined, so no lock of its own is needed.
  std::vector<double> waits;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    // The destructor joins at the end of each iteration. The lambda takes no stop token, so `done`
    // is what ends it; leaving the loop body without setting it would hang the join.
    std::jthread reader([&] {
      while (!done.load()) {
        const auto asked = Steady::now();
        {
          auto conn = db.lock();
          const auto got = Steady::now();
          // Only the time from asking to getting the lock is recorded, not the read that follows.
          waits.push_back(std::chrono::duration<double, std::milli>(got - asked).count());
          (void)conn->query_row("SELECT state FROM message_sessions WHERE id = ?1",
                                [](const db::Statement& r) { return r.column_text(0); }, id);
        }
        // Sleeps after the inner block has released the lock; otherwise the reader itself would
        // hold up the calls being measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    for (int i = 0; i < 10; ++i) {
      const std::string code = *verification::generate_otp_code();
      if (hash_under_lock) {
        issue_under_lock(db, id, code);
        check_under_lock(db, id, code);
      } else {
        (void)verification::issue_otp(db, id, code);
        (void)verification::check_otp(db, id, code);
      }
    }
    done = true;
  }
  std::sort(waits.begin(), waits.end());
  // The index is cut down to a whole number: with 200 waits, p50 takes index 99 (from 99.5) and
  // p99 index 197 (from 197.01).
  const auto at = [&](double q) { return waits.empty() ? 0.0 : waits[static_cast<std::size_t>(q * (waits.size() - 1))]; };
  state.counters["reads"] = static_cast<double>(waits.size());
  state.counters["p50_ms"] = at(0.50);
  state.counters["p99_ms"] = at(0.99);
  state.counters["max_ms"] = waits.empty() ? 0.0 : waits.back();
}

void BM_LockWait_HashOutsideLock(benchmark::State& state) { lock_wait(state, false); }
void BM_LockWait_HashUnderLock(benchmark::State& state) { lock_wait(state, true); }
// One iteration means one set of 20 calls in both cases, so their counters cover the same work.
BENCHMARK(BM_LockWait_HashOutsideLock)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LockWait_HashUnderLock)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
