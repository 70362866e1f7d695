// The free-text search, the message matcher and the wedding delete on the register of
// register.hpp, each beside its straightforward form: the search that reads the whole
// register with its figures (one grouped join over 2,000,000 file rows), and the delete
// of six plain statements without the lookup indexes of the foreign keys.
#include <benchmark/benchmark.h>

#include "bench/wedding/register.hpp"
#include "wedding/matcher.hpp"
#include "wedding/ranking.hpp"
#include "wedding/reference_ranking.hpp"
#include "wedding/repository.hpp"

namespace {

using velmora::bench::Register;
namespace wedding = velmora::wedding;

constexpr const char* kFallbackText = "merhaba ben zeynep yılmaz, emre kaya ile evlendik";

template <class Find>
void run_search(benchmark::State& state, const char* text, Find find) {
  auto& reg = Register::get();
  std::size_t found = 0;
  for (auto _ : state) {
    auto matches = find(reg.conn(), text, velmora::system_clock());
    if (!matches) {
      state.SkipWithError(matches.error().message.c_str());
      return;
    }
    found = matches->size();
    benchmark::DoNotOptimize(matches);
  }
  state.counters["matches"] = static_cast<double>(found);
}

void BM_FindWeddingsForText(benchmark::State& state) { run_search(state, velmora::bench::kTargetText, wedding::find_weddings_for_text); }
void BM_FindWeddingsForText_Straightforward(benchmark::State& state) {
  run_search(state, velmora::bench::kTargetText, wedding::reference::find_weddings_for_text);
}
void BM_FindWeddingsForText_Fallback(benchmark::State& state) { run_search(state, kFallbackText, wedding::find_weddings_for_text); }
void BM_FindWeddingsForText_Fallback_Straightforward(benchmark::State& state) {
  run_search(state, kFallbackText, wedding::reference::find_weddings_for_text);
}

void BM_MatchMessageToWedding(benchmark::State& state) {
  auto& reg = Register::get();
  for (auto _ : state) {
    auto outcome = wedding::match_message_to_wedding(reg.conn(), "wedding", velmora::bench::kTargetText, reg.target_id());
    if (!std::holds_alternative<wedding::outcome::Confirmed>(outcome)) {
      state.SkipWithError("the target wedding was not confirmed");
      return;
    }
  }
}

// The same decision on top of the straightforward search.
void BM_MatchMessageToWedding_Straightforward(benchmark::State& state) {
  auto& reg = Register::get();
  for (auto _ : state) {
    const auto a = wedding::assess_search_text(velmora::bench::kTargetText);
    benchmark::DoNotOptimize(a);
    auto matches = wedding::reference::find_weddings_for_text(reg.conn(), velmora::bench::kTargetText,
                                                              velmora::system_clock());
    const bool confirmed = matches && !matches->empty() && matches->front().wedding.id == reg.target_id() &&
                           (matches->size() < 2 || matches->front().score - (*matches)[1].score >= 25) &&
                           wedding::is_confident_match("", velmora::bench::kTargetText, matches->front().score);
    if (!confirmed) {
      state.SkipWithError("the target wedding was not confirmed");
      return;
    }
  }
}

// The wedding list's read (the command list_weddings): every wedding with its figures
// over the 2,000,000 file rows.
void BM_QueryWeddings(benchmark::State& state) {
  auto& reg = Register::get();
  for (auto _ : state) {
    auto list = wedding::query_weddings(reg.conn());
    if (!list || list->size() != static_cast<std::size_t>(velmora::bench::kWeddings)) {
      state.SkipWithError("query_weddings failed");
      return;
    }
    benchmark::DoNotOptimize(list);
  }
}

// The search of the command search_weddings, with the three parts of the target text.
void BM_RankWeddings(benchmark::State& state) {
  auto& reg = Register::get();
  const std::optional<std::string> date = "24 Haziran 2026", venue = "Grand Hotel A Salonu",
                                   names = "Nazlı Kaya & Mehmet Demir";
  for (auto _ : state) {
    auto matches = wedding::rank_weddings(reg.conn(), date, venue, names);
    if (!matches || matches->empty()) {
      state.SkipWithError("rank_weddings failed");
      return;
    }
    benchmark::DoNotOptimize(matches);
  }
}

// A customer message of 1 MB (the target text, then a long pasted program of the day)
// through the message matcher: only its first characters are parsed.
void BM_MatchMessage1MB(benchmark::State& state) {
  auto& reg = Register::get();
  std::string message = velmora::bench::kTargetText;
  message += " ";
  while (message.size() < 1'000'000) message += "Gelin hazırlığı saat 14:00, nikâh 17:30 Işıklı Köşk İstanbul; ";
  for (auto _ : state) {
    auto outcome = wedding::match_message_to_wedding(reg.conn(), "wedding", message, reg.target_id());
    benchmark::DoNotOptimize(outcome);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(message.size()));
}

// Each iteration deletes another wedding (from the end of the register, so the searches
// above keep their target), with its 400 files, folder, 4 sessions, 40 messages and 2
// deliveries, out of 200,000 messages.
std::size_t next_victim = velmora::bench::kWeddings;

void BM_DeleteWeddingCascade(benchmark::State& state) {
  auto& reg = Register::get();
  for (auto _ : state) {
    const std::string& id = reg.ids()[--next_victim];
    if (auto ok = wedding::delete_wedding_cascade(reg.conn(), id); !ok) {
      state.SkipWithError(ok.error().message.c_str());
      return;
    }
  }
}

void BM_DeleteWeddingCascade_Straightforward(benchmark::State& state) {
  auto& reg = Register::get();
  for (const char* index : {"idx_wedding_folders_wedding", "idx_message_sessions_wedding", "idx_messages_session",
                            "idx_activity_log_wedding"}) {
    (void)reg.conn().execute_batch(std::string("DROP INDEX IF EXISTS ") + index);
  }
  for (auto _ : state) {
    const std::string& id = reg.ids()[--next_victim];
    for (const char* sql : {"DELETE FROM file_index WHERE wedding_id = ?1", "DELETE FROM wedding_folders WHERE wedding_id = ?1",
                            "DELETE FROM messages WHERE session_id IN (SELECT id FROM message_sessions WHERE wedding_id = ?1)",
                            "DELETE FROM message_sessions WHERE wedding_id = ?1", "DELETE FROM deliveries WHERE wedding_id = ?1",
                            "DELETE FROM weddings WHERE id = ?1"}) {
      if (auto ok = reg.conn().execute(sql, id); !ok) {
        state.SkipWithError(ok.error().message.c_str());
        return;
      }
    }
  }
}

}  // namespace

BENCHMARK(BM_FindWeddingsForText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWeddingsForText_Straightforward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWeddingsForText_Fallback)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindWeddingsForText_Fallback_Straightforward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchMessageToWedding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchMessageToWedding_Straightforward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryWeddings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RankWeddings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchMessage1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeleteWeddingCascade)->Unit(benchmark::kMillisecond)->Iterations(200);
// Last: it drops the lookup indexes.
BENCHMARK(BM_DeleteWeddingCascade_Straightforward)->Unit(benchmark::kMillisecond)->Iterations(10);
