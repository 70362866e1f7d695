/*
 * Builds the chat-completion request for an assistant turn and turns the raw reply into the text
 * to show. ask_assistant_model sends the prompt, history and tool data, then works on the reply in
 * a fixed order: lines that promise later work are dropped, invented report markers are cut out,
 * and markers found in the tool data are appended if absent. A rate limit, or a reply that filters
 * down to nothing, falls back to an answer built locally from the same tool data; other failures
 * go back to the caller.
 */
#include "ai/model_request.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "ai/local_answers.hpp"
#include "text/unicode.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::ai {

namespace {

constexpr std::size_t kPromptDataChars = 3500;
// Counts stored entries, blank ones included, so fewer than six may be sent.
constexpr std::size_t kHistoryWindow = 6;

// Positional fields: {0} the application's name, {1} the business label, {2} the person's name,
// {3} the items title. The text is parsed by fmt at run time, so a literal brace must be doubled,
// and a field without an argument throws when the prompt is built instead of failing to compile.
constexpr std::string_view kPromptTemplate =
    "Sen {0}'in stüdyo asistanısın. Karşındaki kişi {1}: {2}.\n"
    "\n"
    "GÖREV: İşletme sahibinin sorusuna, aşağıdaki GERÇEK sistem verilerine dayanarak güzel, akıcı ve profesyonel bir "
    "Türkçe cevap yaz.\n"
    "\n"
    "İSİM KURALI (ÇOK ÖNEMLİ):\n"
    "- Fotoğrafçıya yalnızca «{2}» diye hitap et.\n"
    "- Kullanıcının mesajındaki kelimelerden isim türetme (ör. «özlem» ≠ kişi adı).\n"
    "- «Kim?» sorusunda: «Ben {0} asistanıyım; siz {2} olarak kayıtlısınız» de.\n"
    "\n"
    "ÜSLUP:\n"
    "- Samimi ama işe yarar; stüdyo sahibiyle konuşur gibi\n"
    "- Kuru tablo veya ham log yapıştırma — önce özet cümle, gerekirse madde listesi\n"
    "- Önemli sayıları net söyle (ör: \"Bugün 2 teslimat tamamladınız\")\n"
    "- Liste kullanacaksan her satır • ile başlasın; lokasyon, tarih, müşteri adı okunaklı olsun\n"
    "- Teknik ID, internal kod, JSON gösterme\n"
    "- Veri yoksa dürüstçe söyle; \"{3} sayfasından ekleyin\" gibi kısa yol göster\n"
    "- Müşteriye giden OTP veya indirme linki ASLA verme\n"
    "- 2–5 cümle + gerekirse kısa liste; çok uzatma\n"
    "- Gereksiz İngilizce kelime kullanma\n"
    "- Sonunda kısa bir öneri veya sonraki adım ekle (uygunsa)\n"
    "\n"
    "PDF / EXCEL KURALI (ÇOK ÖNEMLİ):\n"
    "- Bu bir masaüstü uygulaması; e-posta veya WhatsApp ile bir şey GÖNDERMEZSİN.\n"
    "- ASLA deme: \"hazırlanıyor\", \"5 dakika içinde gönderirim\", \"ileteceğim\", \"nereye gönderilsin\".\n"
    "- Sistem verilerinde [[PDF:...]] varsa PDF dosyası ANINDA oluşmuştur; «PDF raporu aç» butonunu söyle.\n"
    "- Sistem verilerinde [[EXCEL:...]] varsa Excel dosyası ANINDA oluşmuştur; «Excel dosyasını aç» butonunu söyle.\n"
    "- Her iki işaret de varsa ikisini de söyle.\n"
    "- İşaret yoksa o format hakkında hazır/ gönderim iddiasında bulunma.\n"
    "\n"
    "ÖRNEK:\n"
    "Soru: Bugün kaç teslimat yapıldı?\n"
    "İyi cevap: \"Bugün şu ana kadar 2 teslimat tamamladınız. Grand Hotel ve İncek kayıtlarının dosyaları müşterilere "
    "ulaştı. Bekleyen 1 müşteri mesajınız var — isterseniz Mesajlar sekmesinden bakabilirsiniz.\"";

// Looked up as substrings of a lower-cased line, so the entries must be lower case themselves. A
// stem covers its endings, as "dakika iç" does for "5 dakika içinde".
constexpr std::string_view kPromises[] = {
    "hazırlanıyor", "hazirlaniyor", "gönderirim",     "gonderirim",         "ileteceğim",
    "iletecegim",   "iletmeye hazır", "dakika iç",    "nereye gönder",      "e-posta ile gönder",
    "mail ile",     "size göndereceğim", "size ileteceğim",
};

nlohmann::json message(std::string_view role, std::string_view content) {
  return {{"role", std::string(role)}, {"content", std::string(content)}};
}

// Removes every "[[kind:...]]" of `reply` that is not `ours`.
void remove_foreign_markers(std::string& reply, std::string_view kind, const std::optional<std::string>& ours) {
  const std::string head = fmt::format("[[{}:", kind);
  for (std::size_t at = reply.find(head); at != std::string::npos; at = reply.find(head, at)) {
    const std::size_t end = reply.find("]]", at);
    // Without a closing "]]" the extent of the marker is unknown, so the rest stays as it is.
    if (end == std::string::npos) return;
    if (ours && reply.compare(at, end + 2 - at, *ours) == 0) {
      at = end + 2;
      continue;
    }
    // `at` stays put, since the text after the marker has moved up to it and may itself begin with
    // another one.
    reply.erase(at, end + 2 - at);
  }
}

}  // namespace

bool keep_reply_line(std::string_view line) {
  const std::string lower = text::to_lower(line);
  return std::none_of(std::begin(kPromises), std::end(kPromises),
                      [&](std::string_view p) { return text::contains(lower, p); });
}

// For "groq" the model is fixed and openai_model is ignored; for other providers a blank
// openai_model gives way to the provider's default.
std::string assistant_model(const records::AppSettings& settings) {
  if (settings.ai_provider == "groq") return "llama-3.1-8b-instant";
  const std::string_view model = text::trim(settings.openai_model);
  return model.empty() ? default_ai_model(settings.ai_provider) : std::string(model);
}

nlohmann::json assistant_request_messages(const records::AppSettings& settings, std::string_view question,
                                          const std::vector<HistoryEntry>& history, std::string_view tool_data,
                                          std::string_view name) {
  const texts::ReportVocabulary& words = texts::report_vocabulary(settings.workspace_preset);
  const std::string prompt = fmt::format(fmt::runtime(kPromptTemplate), "Velmora", words.business_label, name,
                                         words.items_title);
  std::string data(text::first_scalars(tool_data, kPromptDataChars));
  // The limit counts Unicode scalars, but comparing bytes is enough to see that something was
  // dropped. The notice then tells the model that the list is incomplete.
  if (data.size() < tool_data.size()) data += "\n\n[Uzun veri listesi kısaltıldı — özeti kullan]";
  nlohmann::json messages = nlohmann::json::array({message("system", prompt)});
  // The test comes before the subtraction because the sizes are unsigned: 10 entries start at
  // index 4, while 4 entries start at 0 instead of wrapping round.
  const std::size_t from = history.size() > kHistoryWindow ? history.size() - kHistoryWindow : 0;
  for (std::size_t i = from; i < history.size(); ++i) {
    const auto& [role, content] = history[i];
    if (text::is_blank(content)) continue;
    // Whatever role was stored, history enters as assistant or user; the system role stays with
    // the prompt.
    messages.push_back(message(role == "assistant" ? "assistant" : "user", content));
  }
  messages.push_back(message("user", fmt::format("Fotoğrafçının sorusu: {}\n\n--- Sistem verileri (buna sadık kal) "
                                                 "---\n{}\n\n---\nYukarıdaki verilere göre güzel bir cevap yaz:",
                                                 question, data)));
  return messages;
}

Result<std::string> ask_assistant_model(const records::AppSettings& settings, std::string_view question,
                                        const std::vector<HistoryEntry>& history, std::string_view tool_data,
                                        std::string_view name, const AiClientOptions& options) {
  const auto messages = assistant_request_messages(settings, question, history, tool_data, name);
  auto response = ai_chat_completion(settings, messages, assistant_model(settings), 700, options);
  if (!response) {
    const std::string& failure = response.error().message;
    // A rate limit is recognised by the error text alone, and the caller then receives the local
    // answer as a success.
    if (text::contains(failure, "429") || text::contains(failure, "rate_limit")) {
      fmt::print(stderr, "Asistan craft rate limit — yerel cevap kullanılıyor\n");
      return build_local_answer(name, tool_data, settings.ai_provider);
    }
    return std::unexpected(response.error());
  }
  const records::ChatResponse& r = *response;
  // The order matters: front() needs a non-empty list, and the content must be present before it
  // is read.
  if (r.choices.empty() || !r.choices.front().message.content || text::is_blank(*r.choices.front().message.content))
    return fail("AI yanıtı boş");
  std::string kept;
  for (std::string_view line : text::lines(*r.choices.front().message.content)) {
    if (!keep_reply_line(line)) continue;
    // The newline waits until something is kept, so leading empty lines vanish while those between
    // kept lines remain.
    if (!kept.empty()) kept += '\n';
    kept += line;
  }
  // Only this turn's own markers stand in the reply: any other is the model's invention.
  for (std::string_view kind : {"PDF", "EXCEL"}) remove_foreign_markers(kept, kind, find_report_marker(tool_data, kind));
  std::string reply(text::trim(kept));
  if (reply.empty()) return build_local_answer(name, tool_data, settings.ai_provider, true);
  // The marker is looked up in the full tool data, so one beyond the 3500-character cut, which the
  // model did not receive, still reaches the reply.
  for (std::string_view kind : {"PDF", "EXCEL"}) {
    const auto marker = find_report_marker(tool_data, kind);
    if (marker && !text::contains(reply, *marker)) reply += "\n\n" + *marker;
  }
  return reply;
}

}  // namespace velmora::ai
