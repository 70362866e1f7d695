#include "commands/runtime.hpp"

#include <fmt/format.h>
#include <malloc.h>

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace velmora::commands {

std::uint64_t next_task_number() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string quote_panic_message(std::string_view message) {
  std::string out = "\"";
  for (const char c : message) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7f)
          out += fmt::format("\\u{{{:x}}}", u);
        else
          out += c;
    }
  }
  out += '"';
  return out;
}

std::string HandOffFailure::text() const {
  if (kind == Kind::cancelled) return fmt::format("task {} was cancelled", task);
  if (!message) return fmt::format("task {} panicked", task);
  return fmt::format("task {} panicked with message {}", task, quote_panic_message(*message));
}

namespace {

// glibc gives each thread that meets a busy arena an arena of its own, up to eight per
// core, and an arena keeps the peak of the largest answer built in it: with 32 workers
// the program would grow by that peak many times over. A few arenas are enough for
// commands that mostly wait on the database lock. Set before the workers start.
std::size_t with_bounded_arenas(std::size_t workers) {
  static const bool bounded = ::mallopt(M_ARENA_MAX, 4) == 1;
  (void)bounded;
  return workers;
}

}  // namespace

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : workers_(with_bounded_arenas(workers)), blocking_(blocking) {}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  blocking_.shutdown();
  workers_.shutdown();
}

void Runtime::hand_off(std::string_view prefix, Job job, std::function<void(JobResult)> done) {
  const std::uint64_t task = next_task_number();
  // `done` is needed by whichever of run and cancel happens; share it between them.
  auto shared_done = std::make_shared<std::function<void(JobResult)>>(std::move(done));
  auto failed = [prefix = std::string(prefix), task](HandOffFailure::Kind kind,
                                                      std::optional<std::string> message) {
    return fail(prefix + HandOffFailure{kind, task, std::move(message)}.text());
  };
  auto run = [job = std::move(job), shared_done, failed]() mutable {
    JobResult outcome = fail(std::string());
    try {
      outcome = job();
    } catch (const std::exception& e) {
      outcome = failed(HandOffFailure::Kind::panicked, std::string(e.what()));
    } catch (...) {
      outcome = failed(HandOffFailure::Kind::panicked, std::nullopt);
    }
    job = nullptr;  // the work's captures (locks, shared state) go before the answer
    (*shared_done)(std::move(outcome));
  };
  auto cancel = [shared_done, failed] {
    (*shared_done)(failed(HandOffFailure::Kind::cancelled, std::nullopt));
  };
  blocking_.submit(std::move(run), std::move(cancel));
}

}  // namespace velmora::commands
