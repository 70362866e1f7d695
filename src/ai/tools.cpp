#include "ai/tools.hpp"

#include <fmt/format.h>

#include "ai/store.hpp"
#include "db/db_handle.hpp"
#include "tunnel/tunnel_state.hpp"
#include "text/unicode.hpp"
#include "wedding/ranking.hpp"
#include "wedding/repository.hpp"

namespace velmora::ai {

namespace {

using records::Wedding;

std::string couple(const Wedding& w) { return couple_label_or_dash(w.bride_name, w.groom_name); }

std::string joined(const std::vector<std::string>& lines, std::string_view by = "\n") {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : std::string(by)) + l;
  return out;
}

std::string wedding_line(const Wedding& w) {
  return fmt::format("• {} | {} | {} | {} foto | {}", w.venue, w.date, couple(w), w.photo_count.value_or(0), w.status);
}

std::string match_line(const Wedding& w) {
  return fmt::format("• {} | {} | {} | {} foto | durum: {} | id: {}", w.venue, w.date, couple(w),
                     w.photo_count.value_or(0), w.status, w.id);
}

std::string wedding_detail(const Wedding& w) {
  return fmt::format(
      "Mekan: {}\nTarih: {}\nÇift: {}\nSalon: {}\nDurum: {}\nE-posta: {}\nTel: {}\nFoto: {} | Video: {}\nBoyut: {} "
      "bayt\nID: {}",
      w.venue, w.date, couple(w), w.hall.value_or("—"), w.status, w.email_primary, w.phone_primary,
      w.photo_count.value_or(0), w.video_count.value_or(0), w.total_size_bytes.value_or(0), w.id);
}

Result<std::string> search(const AppState& state, const std::string& arguments) {
  auto args = records::args_from_json<records::QueryArgs>(arguments);
  if (!args) return std::unexpected(args.error());
  auto db = state.db->lock();
  auto matches = wedding::find_weddings_for_text(*db, args->query);
  if (!matches) return std::unexpected(matches.error());
  if (matches->empty()) return std::string("Eşleşen düğün bulunamadı.");
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < matches->size() && i < 8; ++i) lines.push_back(match_line((*matches)[i].wedding));
  return joined(lines);
}

Result<std::string> detail(const AppState& state, const std::string& arguments) {
  auto args = records::args_from_json<records::QueryArgs>(arguments);
  if (!args) return std::unexpected(args.error());
  auto db = state.db->lock();
  if (auto found = wedding::fetch_wedding(*db, text::trim(args->query))) return wedding_detail(*found);
  auto matches = wedding::find_weddings_for_text(*db, args->query);
  if (!matches) return std::unexpected(matches.error());
  if (matches->empty()) return std::string("Düğün bulunamadı.");
  return wedding_detail(matches->front().wedding);
}

Result<std::string> dashboard(const AppState& state, const AssistantServices& services) {
  if (!services.dashboard) return fail("Panel bilgileri alınamadı");
  auto stats = services.dashboard(state);
  if (!stats) return std::unexpected(stats.error());
  const records::TunnelStatus tunnel = state.tunnel ? state.tunnel->status() : records::TunnelStatus{};
  const std::string link = tunnel.ready ? fmt::format("Müşteri linki: aktif ({})", tunnel.url.value_or(""))
                                        : fmt::format("Müşteri linki: kapalı ({})", tunnel.message);
  const std::string today =
      stats->delivered_today_labels.empty() ? std::string("—") : joined(stats->delivered_today_labels, ", ");
  return fmt::format(
      "Bekleyen müşteri mesajı: {}\nTeslime hazır düğün: {}\nBugün tamamlanan teslimat: {}\nBugün teslim edilenler: "
      "{}\nToplam depolama: {} GB\n{}",
      stats->pending_messages, stats->ready_weddings, stats->delivered_today, today, format_gb(stats->total_size_gb),
      link);
}

// The newest eight rows of `sql` (its one parameter is the limit), a line each; `line`
// gives none for a row it cannot read. A failing step after some rows keeps those rows.
template <class Line>
Result<std::string> newest_lines(const AppState& state, const char* sql, std::string_view none, Line line) {
  auto db = state.db->lock();
  auto stmt = db->prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto bound = stmt->bind(1, 8); !bound) return std::unexpected(bound.error());
  std::vector<std::string> lines;
  for (;;) {
    auto more = stmt->step();
    if (!more) {
      if (lines.empty()) return std::unexpected(more.error());
      break;
    }
    if (!*more) break;
    if (std::optional<std::string> l = line(*stmt)) lines.push_back(std::move(*l));
  }
  if (lines.empty()) return std::string(none);
  return joined(lines);
}

Result<std::string> recent_activity(const AppState& state) {
  return newest_lines(state, "SELECT event_type, message, created_at FROM activity_log\nORDER BY created_at DESC LIMIT ?1",
                      "Aktivite kaydı yok.", [](const db::Statement& row) -> std::optional<std::string> {
                        auto type = row.column_text(0);
                        auto message = row.column_text(1);
                        auto created = row.column_text(2);
                        if (!type || !message || !created) return std::nullopt;
                        return fmt::format("• [{}] {} ({})", *type, *message, *created);
                      });
}

Result<std::string> recent_deliveries(const AppState& state) {
  return newest_lines(
      state,
      "SELECT d.status, d.completed_at, d.download_count, w.venue, w.date\nFROM deliveries d\nJOIN weddings w ON w.id = "
      "d.wedding_id\nORDER BY COALESCE(d.completed_at, d.created_at) DESC\nLIMIT ?1",
      "Henüz teslimat kaydı yok.", [](const db::Statement& row) -> std::optional<std::string> {
        auto status = row.column_text(0);
        auto completed = row.column_opt_text(1);
        auto downloads = row.column_i64(2);
        auto venue = row.column_text(3);
        auto date = row.column_text(4);
        if (!status || !completed || !downloads || !venue || !date) return std::nullopt;
        return fmt::format("• {} | {} | {} | durum: {} | indirme: {}", *venue, *date, completed->value_or("—"),
                           *status, *downloads);
      });
}

Result<std::string> by_status(const AppState& state, const std::string& arguments) {
  auto args = records::args_from_json<records::StatusArgs>(arguments);
  if (!args) return std::unexpected(args.error());
  auto db = state.db->lock();
  // The count and the first 15 in the register's order (newest date, then id); only those
  // 15 are read with their figures.
  const bool all = args->status == "all";
  const std::string where = all ? "" : " WHERE status = ?1";
  auto total = all ? db->query_row("SELECT COUNT(*) FROM weddings", [](const db::Statement& s) { return s.column_i64(0); })
                   : db->query_row("SELECT COUNT(*) FROM weddings" + where,
                                   [](const db::Statement& s) { return s.column_i64(0); }, args->status);
  if (!total) return std::unexpected(total.error());
  if (*total == 0) return std::string("Bu filtrede düğün kaydı yok.");
  const std::string first = "SELECT id FROM weddings" + where + " ORDER BY date DESC, id LIMIT 15";
  auto read_id = [](const db::Statement& s) { return s.column_text(0); };
  auto ids = all ? db->query_all(first, read_id) : db->query_all(first, read_id, args->status);
  if (!ids) return std::unexpected(ids.error());
  std::vector<std::string> lines;
  for (const std::string& id : *ids) {
    auto w = wedding::fetch_wedding(*db, id);
    if (!w) return std::unexpected(w.error());
    lines.push_back(wedding_line(*w));
  }
  return fmt::format("Toplam {} düğün (ilk 15):\n{}", *total, joined(lines));
}

Result<std::string> report(const AppState& state, const std::string& arguments, bool pdf,
                           const AssistantServices& services) {
  std::uint32_t months = 4;
  if (auto args = records::args_from_json<records::MonthsArgs>(arguments); args && args->months) months = *args->months;
  const auto& builder = pdf ? services.report_pdf : services.report_excel;
  if (!builder) return fail("Rapor oluşturulamadı");
  auto built = builder(state, months);
  if (!built) return std::unexpected(built.error());
  return fmt::format("{} rapor oluşturuldu.\nDönem: son {} ay\nDüğün: {} | Teslimat: {}\n[[{}:{}]]",
                     pdf ? "PDF" : "Excel", built->months, built->wedding_count, built->delivery_count,
                     pdf ? "PDF" : "EXCEL", built->path.string());
}

}  // namespace

std::string format_gb(double gb) { return fmt::format("{:.2f}", gb); }

Result<std::string> execute_assistant_tool(const AppState& state, const records::ToolFunction& call,
                                           const AssistantServices& services) {
  const std::string& name = call.name;
  if (name == "search_weddings") return search(state, call.arguments);
  if (name == "get_wedding_detail") return detail(state, call.arguments);
  if (name == "get_dashboard_stats") return dashboard(state, services);
  if (name == "get_recent_activity") return recent_activity(state);
  if (name == "list_recent_deliveries") return recent_deliveries(state);
  if (name == "list_weddings_by_status") return by_status(state, call.arguments);
  if (name == "generate_studio_report_pdf") return report(state, call.arguments, true, services);
  if (name == "generate_studio_report_excel") return report(state, call.arguments, false, services);
  return fmt::format("Bilinmeyen araç: {}", name);
}

}  // namespace velmora::ai
