/*
 * Works out from lower-cased keywords what a question asks for, and words pieces of the reply.
 * detect_report_formats and period_months read the question first and turn to the chat history,
 * newest entry first, when the question does not settle the matter. report_ready_text goes the
 * other way: it reads finished tool output, finding the file markers with find_report_marker, and
 * builds the message around them. Nothing is kept between calls, and photographer_display_name is
 * the one function here that reads the database.
 */
#include "ai/analysis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <initializer_list>

#include "ai/local_answers.hpp"
#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "text/unicode.hpp"

namespace velmora::ai {

namespace {

bool has_any(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text::contains(text, w); });
}

// True when `text` holds `pattern` at a place where the digits it starts with are not
// directly preceded by another digit.
bool holds_number_phrase(std::string_view text, std::string_view pattern, std::size_t digits_at) {
  // A rejected hit must not end the search, so it resumes one byte further on. With pattern "2 ay"
  // and text "12 ay, 2 ay", the hit at 1 follows the digit 1 and is refused, while the hit at 7
  // follows a space and counts.
  for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
    const std::size_t digit = at + digits_at;
    if (digit == 0 || !(text[digit - 1] >= '0' && text[digit - 1] <= '9')) return true;
  }
  return false;
}

}  // namespace

bool has_format(const ReportFormats& formats, ReportFormat format) {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// A format named in the question decides alone, and history is not consulted. A report word
// together with an action word means both formats. Otherwise the question may be a follow-up to an
// earlier report exchange. An empty result means that no report is wanted.
ReportFormats detect_report_formats(std::string_view question, const std::vector<HistoryEntry>& history) {
  const std::string q = text::to_lower(question);
  const bool excel = has_any(q, {"excel", "xlsx"});
  const bool pdf = text::contains(q, "pdf");
  if (excel || pdf) {
    ReportFormats formats;
    if (pdf) formats.push_back(ReportFormat::pdf);
    if (excel) formats.push_back(ReportFormat::excel);
    return formats;
  }
  const ReportFormats both{ReportFormat::pdf, ReportFormat::excel};
  if (text::contains(q, "rapor") && has_any(q, {"hazırla", "oluştur", "yap", "detay", "çıkar", "indir", "gönder"}))
    return both;
  // Looks back over at most four entries. The comparison comes before the subtraction because
  // size_t would wrap: 3 entries give 0, and 6 entries give 2, so indexes 5 down to 2 are read.
  const std::size_t from = history.size() > 4 ? history.size() - 4 : 0;
  for (std::size_t i = history.size(); i > from; --i) {
    const std::string h = text::to_lower(history[i - 1].second);
    if (has_any(h, {"pdf", "excel", "rapor hazırla", "detaylı rapor"})) {
      if (has_any(q, {"rapor", "gönder", "hazırla", "ikisini", "her ikisi"})) return both;
      // The newest entry that mentions a report settles the matter. If the question does not
      // follow it up, older entries are not tried and the result is empty.
      break;
    }
  }
  return {};
}

std::optional<unsigned> detect_period_months(std::string_view text) {
  const std::string t = text::to_lower(text);
  // The order of this list decides, not the position in the text: "3 ay, 1 ay" gives 1. The digit
  // check keeps "12 ay" from matching as 2, and "24 ay" from matching as 4.
  for (unsigned n : {1u, 2u, 3u, 4u, 5u, 6u, 12u, 24u}) {
    const std::string num = std::to_string(n);
    if (holds_number_phrase(t, num + " aylık", 0) || holds_number_phrase(t, num + " ay", 0) ||
        holds_number_phrase(t, "son " + num + " ay", 4))
      return n;
  }
  if (text::contains(t, "yıllık") || text::contains(t, "12 ay")) return 12u;
  return std::nullopt;
}

unsigned period_months(std::string_view question, const std::vector<HistoryEntry>& history, unsigned fallback) {
  if (auto n = detect_period_months(question)) return *n;
  for (auto it = history.rbegin(); it != history.rend(); ++it)
    if (auto n = detect_period_months(it->second)) return *n;
  return fallback;
}

bool is_activity_question(std::string_view question) {
  const std::string q = text::to_lower(question);
  if (has_any(q, {"aktivite", "son 1 ay", "son bir ay"})) return true;
  // Needs both a word for the recent past and a unit of time: "geçen hafta" passes, "bu hafta"
  // does not.
  return has_any(q, {"son", "geçen"}) && has_any(q, {"ay", "hafta", "gün"});
}

// Rewrites a line of the form "• [type] | entry (time)". For example "• [delivery_sent] | Demo
// (2024-05-03 10:00)" becomes "• 03.05.2024: Teslimat gönderildi — Demo". A line that lacks one of
// the parts still yields a bulleted label, built from what it has.
std::string activity_event_display_label(std::string_view line) {
  std::string_view rest = text::trim(line);
  while (rest.starts_with("•")) rest.remove_prefix(std::string_view("•").size());
  rest = text::trim(rest);
  const std::size_t close = rest.find(']');
  if (!rest.starts_with('[') || close == std::string_view::npos) return fmt::format("• {}", rest);
  const std::string_view type = rest.substr(1, close - 1);
  static constexpr std::pair<std::string_view, std::string_view> labels[] = {
      {"delivery_sent", "Teslimat gönderildi"},
      {"reminder_sent", "Hatırlatma gönderildi"},
      {"link_refreshed", "İndirme linki yenilendi"},
      {"contact_json_saved", "contact.json kaydedildi"},
      {"delivery_downloaded", "Müşteri ZIP dosyasını indirdi"},
  };
  // A type without a row in the table is shown under its raw name.
  std::string_view label = type;
  for (const auto& [key, value] : labels)
    if (key == type) label = value;
  std::string_view remainder = text::trim(rest.substr(close + 1));
  while (!remainder.empty() && (remainder.front() == '|' || remainder.front() == ' ')) remainder.remove_prefix(1);
  // Takes the last parenthesis, so an entry that contains parentheses of its own stays whole when
  // a time follows it.
  const std::size_t open = remainder.rfind('(');
  if (open == std::string_view::npos) return fmt::format("• {} — {}", label, remainder);
  const std::string_view entry = text::trim(remainder.substr(0, open));
  std::string_view time = remainder.substr(open + 1);
  while (time.ends_with(')')) time.remove_suffix(1);
  time = text::trim(time);
  std::string shown(time);
  const std::string_view d = time.substr(0, 10);
  const auto digits = [&](std::size_t from, std::size_t n) {
    return std::all_of(d.begin() + static_cast<long>(from), d.begin() + static_cast<long>(from + n),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // The length test must stay first, since the indexing and digit checks after it assume ten
  // characters. Text that is not a plausible date is shown as it came, including any clock time; a
  // recognised date loses the clock time.
  if (d.size() == 10 && d[4] == '-' && d[7] == '-' && digits(0, 4) && digits(5, 2) && digits(8, 2)) {
    const int month = (d[5] - '0') * 10 + (d[6] - '0');
    const int day = (d[8] - '0') * 10 + (d[9] - '0');
    if (month >= 1 && month <= 12 && day >= 1 && day <= 31)
      shown = fmt::format("{}.{}.{}", d.substr(8, 2), d.substr(5, 2), d.substr(0, 4));
  }
  if (entry.empty()) return fmt::format("• {}: {}", shown, label);
  return fmt::format("• {}: {} — {}", shown, label, entry);
}

std::string photographer_display_name(const AppState& state) {
  std::string name;
  {
    // The inner scope ends the database lock as soon as the name has been copied out.
    auto db = state.db->lock();
    name = db::load_settings(*db).photographer_name;
  }
  const std::string_view trimmed = text::trim(name);
  return trimmed.empty() ? std::string("Fotoğrafçı") : std::string(trimmed);
}

// Returns nullopt when the tool text has neither marker, so a caller can go on to another kind of
// answer. The period and the counts come from the first line that starts with each label, and the
// defaults below stand in when there is none.
std::optional<std::string> report_ready_text(std::string_view name, std::string_view tool_text,
                                             const ReportFormats& requested) {
  const auto pdf = find_report_marker(tool_text, "PDF");
  const auto excel = find_report_marker(tool_text, "EXCEL");
  if (!pdf && !excel) return std::nullopt;
  std::string months = "4";
  std::string counts = "Düğün: — | Teslimat: —";
  bool months_seen = false, counts_seen = false;
  for (std::string_view line : text::lines(tool_text)) {
    if (!months_seen && line.starts_with("Dönem: son ")) {
      months_seen = true;
      // The prefix is 12 bytes, because "ö" takes two, and " ay" is 3, hence 15. Without the
      // minimum, "Dönem: son ay" (14 bytes) would pass the suffix test by sharing its space with
      // the prefix, and the length below would wrap. "Dönem: son 6 ay" is 16 bytes and yields "6".
      if (line.size() >= 15 && line.ends_with(" ay")) {
        const std::string_view head = "Dönem: son ";
        months = std::string(line.substr(head.size(), line.size() - head.size() - 3));
      }
    }
    if (!counts_seen && line.starts_with("Düğün: ")) {
      counts_seen = true;
      counts = std::string(line);
    }
  }
  const bool want_pdf = has_format(requested, ReportFormat::pdf);
  const bool want_excel = has_format(requested, ReportFormat::excel);
  std::string status;
  if (want_pdf && want_excel) {
    // At least one marker exists here, so the last case can only be Excel without PDF.
    status = pdf && excel ? "PDF ve Excel olarak hazır"
             : pdf        ? "PDF olarak hazır (Excel oluşturulamadı)"
                          : "Excel olarak hazır (PDF oluşturulamadı)";
  } else if (want_pdf) {
    status = pdf ? "PDF olarak hazır" : "hazır";
  } else {
    // Also reached when no format was requested. A missing Excel marker implies a PDF one, because
    // of the early return above.
    status = excel ? "Excel olarak hazır" : "PDF olarak hazır";
  }
  std::string answer = fmt::format("Merhaba {},\n\nSon {} aylık detaylı stüdyo raporunuz {}. Raporda {} kayıt var.\n\n",
                                   name, months, status, counts);
  if (pdf) answer += "PDF için «PDF raporu aç» butonuna tıklayın.\n";
  if (excel) answer += "Excel için «Excel dosyasını aç» butonuna tıklayın.\n";
  answer += "\nDosyalar İndirilenler/Velmora Raporlar klasöründedir.";
  // The markers are appended exactly as found, PDF before Excel, each as its own paragraph.
  if (pdf) answer += "\n\n" + *pdf;
  if (excel) answer += "\n\n" + *excel;
  return answer;
}

}  // namespace velmora::ai
