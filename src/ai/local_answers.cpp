/*
 * Composes replies directly from a turn's tool data, a text of "[name]" sections that may also
 * hold "[[PDF:…]]" and "[[EXCEL:…]]" markers. The small readers at the top cut out sections,
 * labelled values, markers and activity lines. build_activity_answer assembles them into a
 * summary, while build_local_answer prefers the finished-report message and otherwise lists the
 * raw data under an explanation. The dependency on analysis.cpp runs both ways: it supplies the
 * period, format and label logic and itself uses find_report_marker.
 */
#include "ai/local_answers.hpp"

#include <fmt/format.h>

#include "ai/analysis.hpp"
#include "ai/client.hpp"
#include "text/unicode.hpp"

namespace velmora::ai {

// A section runs from its header to the next blank line that is followed by "[", or to the end of
// the data. Blank lines inside a section therefore do not cut it, as long as the next line does
// not open with a bracket.
std::optional<std::string> extract_tool_section(std::string_view tool_data, std::string_view name) {
  const std::string header = fmt::format("[{}]", name);
  const std::size_t at = tool_data.find(header);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + header.size();
  while (start < tool_data.size() && tool_data[start] == '\n') ++start;
  const std::size_t end = tool_data.find("\n\n[", start);
  const std::string_view body = text::trim(tool_data.substr(start, end == std::string_view::npos ? end : end - start));
  if (body.empty()) return std::nullopt;
  return std::string(body);
}

// The label has to stand at the very start of a line and include its colon. "Teslime hazır düğün:
// 3" read with "Teslime hazır düğün:" gives "3"; the first such line wins.
std::optional<std::string> stat_value_after_label(std::string_view text, std::string_view label) {
  for (std::string_view line : text::lines(text))
    if (line.starts_with(label)) return std::string(text::trim(line.substr(label.size())));
  return std::nullopt;
}

// Returns the first marker of that kind with its brackets, ready to be pasted into an answer; the
// 2 covers the closing "]]". A marker that is not closed counts as absent.
std::optional<std::string> find_report_marker(std::string_view text, std::string_view kind) {
  const std::size_t start = text.find(fmt::format("[[{}:", kind));
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t end = text.find("]]", start);
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(start, end + 2 - start));
}

// Takes lines whose first visible character is a bullet, in their given order, and stops at 12 to
// keep the answer short. Other lines do not count towards the 12.
std::vector<std::string> collect_activity_labels(std::string_view body) {
  std::vector<std::string> labels;
  for (std::string_view line : text::lines(body)) {
    std::string_view lead = line;
    while (!lead.empty() && text::is_white_space(static_cast<unsigned char>(lead.front()))) lead.remove_prefix(1);
    if (!lead.starts_with("•")) continue;
    labels.push_back(activity_event_display_label(line));
    if (labels.size() == 12) break;
  }
  return labels;
}

// Collects paragraphs in a fixed order: greeting, figures, activities, reports. A missing section
// just leaves its paragraph out.
std::optional<std::string> build_activity_answer(std::string_view name, std::string_view tool_data,
                                                 std::string_view question,
                                                 const std::vector<HistoryEntry>& history) {
  const auto dashboard = extract_tool_section(tool_data, "get_dashboard_stats");
  const auto activity = extract_tool_section(tool_data, "get_recent_activity");
  const auto pdf = find_report_marker(tool_data, "PDF");
  const auto excel = find_report_marker(tool_data, "EXCEL");
  // One month is assumed when neither the question nor the history names a period. The number is
  // used for wording only and does not filter the data.
  const unsigned period = period_months(question, history, 1);
  std::vector<std::string> parts{fmt::format("Merhaba {},", name)};
  if (dashboard) {
    // A label that is not found reads as "0". The values stay text, so the comparison below needs
    // exactly "0" to choose the sentence for no messages.
    const std::string pending = stat_value_after_label(*dashboard, "Bekleyen müşteri mesajı:").value_or("0");
    const std::string ready = stat_value_after_label(*dashboard, "Teslime hazır düğün:").value_or("0");
    const std::string today = stat_value_after_label(*dashboard, "Bugün tamamlanan teslimat:").value_or("0");
    const std::string storage = stat_value_after_label(*dashboard, "Toplam depolama:").value_or("0 GB");
    const std::string pending_sentence =
        pending == "0" ? "Bekleyen müşteri mesajınız yok." : pending + " bekleyen müşteri mesajınız var.";
    parts.push_back(fmt::format("Son {} ay özeti: {} Teslime hazır {} düğün, bugün {} teslimat. Depolama: {}.", period,
                                pending_sentence, ready, today, storage));
  }
  if (activity) {
    const auto labels = collect_activity_labels(*activity);
    if (labels.empty()) {
      parts.emplace_back("Bu dönemde aktivite kaydı bulunmuyor.");
    } else {
      std::string joined;
      for (const std::string& l : labels) joined += (joined.empty() ? "" : "\n") + l;
      parts.push_back(fmt::format("Son aktiviteler ({} ay):\n{}", period, joined));
    }
  }
  if (!pdf && !excel) {
    // Reports were asked for but no marker came back, so the user is told and shown how to ask
    // again. If none were asked for, reports go unmentioned.
    if (!detect_report_formats(question, history).empty())
      parts.emplace_back(
          "Rapor oluşturulamadı — lütfen «4 aylık detaylı rapor hazırla» veya «Excel ve PDF rapor» yazarak tekrar "
          "deneyin.");
  } else {
    std::string part = "Detaylı raporunuz hazır.";
    if (pdf) part += " «PDF raporu aç»";
    if (pdf && excel) part += " ve";
    if (excel) part += " «Excel dosyasını aç»";
    part += " butonlarını kullanın; dosyalar İndirilenler/Velmora Raporlar klasöründe.";
    if (pdf) part += "\n\n" + *pdf;
    if (excel) part += "\n\n" + *excel;
    parts.push_back(std::move(part));
  }
  // With the greeting alone there is nothing to say, and nullopt leaves the reply to the caller.
  if (parts.size() < 2) return std::nullopt;
  std::string answer;
  for (const std::string& p : parts) answer += (answer.empty() ? "" : "\n\n") + p;
  return answer;
}

std::string build_local_answer(std::string_view name, std::string_view tool_data, std::string_view provider,
                               bool filtered) {
  // Finished reports take precedence over the explanation below. Both formats are passed as
  // requested, so the message also states when one of them is missing.
  if (auto ready = report_ready_text(name, tool_data, {ReportFormat::pdf, ReportFormat::excel})) return *ready;
  std::string data;
  std::size_t kept = 0;
  for (std::string_view line : text::lines(tool_data)) {
    // Drops section headers and other lines that open with a bracket, apart from those naming
    // get_dashboard_stats.
    if (!line.empty() && line.starts_with('[') && !text::contains(line, "get_dashboard_stats")) continue;
    // Tests the count rather than whether `data` is empty: after a blank first line `data` is
    // still empty, yet the next line needs its line break.
    data += (kept == 0 ? "" : "\n") + std::string(line);
    // Blank lines count towards the 24, dropped lines do not.
    if (++kept == 24) break;
  }
  std::string opening;
  // Checked before the provider, because an emptied reply has nothing to do with a token limit.
  if (filtered) {
    opening = "Yapay zekâ yanıtı kullanılamadı; elimdeki verilerle yanıtlıyorum.";
  } else if (provider == "groq") {
    opening =
        "Groq API dakikalık token limitine takıldık; birkaç saniye sonra tekrar deneyebilirsiniz. Ayarlar → "
        "Entegrasyonlar'dan «Llama 3.1 8B (hızlı)» modelini seçmek de kotayı rahatlatır.";
  } else {
    opening = fmt::format("{} API dakikalık token limitine takıldık; birkaç saniye sonra tekrar deneyebilirsiniz.",
                          ai_provider_label(provider));
  }
  return fmt::format("Merhaba {},\n\n{}\n\nElimdeki veriler:\n{}", name, opening, data);
}

}  // namespace velmora::ai
