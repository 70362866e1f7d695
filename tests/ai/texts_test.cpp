// The assistant's text pieces: titles, keywords, question analysis, activity labels, the
// report answer, the reply filter and the local answers; also under the Turkish locale.
#include <gtest/gtest.h>

#include <clocale>

#include "ai/analysis.hpp"
#include "ai/local_answers.hpp"
#include "ai/model_request.hpp"
#include "ai/store.hpp"

namespace velmora::ai {
namespace {

// Checks the functions that turn text into other text without a database or a network: titles,
// keywords, recognised formats and periods, labels, local answers and the messages of a model
// request. Most tests walk a table of inputs and exact results, and each test runs once for each
// locale, since letter case and character classes may differ between them. The section headings
// and report markers in the inputs are the format that the answer builders read. This empty
// history serves the cases where earlier messages must have no influence.
const std::vector<HistoryEntry> kNoHistory;

class AssistantTexts : public ::testing::TestWithParam<const char*> {
 protected:
  // setlocale returns null for a locale the machine does not have; the test is then skipped
  // instead of failing.
  void SetUp() override {
    if (!std::setlocale(LC_ALL, GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(AssistantTexts, Titles) {
  // Exactly 48 characters stay whole, and the 49th is replaced by an ellipsis. The "ü" case cuts
  // before a letter of two bytes, which must not be split.
  const std::string forty_eight(48, 'a');
  const struct {
    std::string text;
    std::string title;
  } cases[] = {
      {forty_eight, forty_eight},
      {forty_eight + "b", forty_eight + "…"},
      {std::string(48, 'a') + "ü", forty_eight + "…"},
      {"  Gelin \t ve\n damat  ", "Gelin ve damat"},
      {" \t\n", "Yeni sohbet"},
  };
  for (const auto& c : cases) EXPECT_EQ(thread_title_from_text(c.text), c.title) << c.text;
  // A message title takes the first line without its carriage return. If that line is empty, the
  // default title is used and not the second line.
  EXPECT_EQ(message_title("Birinci satır\r\nikinci"), "Birinci satır");
  EXPECT_EQ(message_title("\nikinci"), "Yeni sohbet");
  // The report marker is removed, together with the space before it.
  EXPECT_EQ(message_title("Rapor hazır [[PDF:/a.pdf]]"), "Rapor hazır");
}

TEST_P(AssistantTexts, MemoryKeywordsAndCouples) {
  // Fourteen words go in and the first twelve come out, in lower case. "üç" has two letters but
  // four bytes in UTF-8 and stays, while "ab" with two bytes is dropped in the next check, so the
  // minimum length goes by bytes.
  EXPECT_EQ(extract_memory_keywords("Bir iki üç dört beş altı yedi sekiz dokuz onn onbir oniki onüç ondört"),
            "bir iki üç dört beş altı yedi sekiz dokuz onn onbir oniki");
  EXPECT_EQ(extract_memory_keywords("ab cd ef"), "");
  // The combining dot of «İ» is neither a letter nor a number: it splits the word.
  EXPECT_EQ(extract_memory_keywords("şu, ÇİÇEK!"), "şu çi çek");
  // A missing name is left out together with the "&". An empty string counts as a name that is
  // present, so the separator stays in the third check.
  EXPECT_EQ(couple_label_or_dash(std::nullopt, "Can"), "Can");
  EXPECT_EQ(couple_label_or_dash(std::nullopt, std::nullopt), "—");
  EXPECT_EQ(couple_label_or_dash("", "Can"), " & Can");
}

TEST_P(AssistantTexts, ReportFormatsAndPeriods) {
  using F = ReportFormat;
  // "ikisini de" means "both of them" and names no format, so it counts as a request only after
  // talk of a report like this one.
  const std::vector<HistoryEntry> pdf_talk{{"assistant", "PDF raporunuz hazır"}};
  const struct {
    const char* question;
    const std::vector<HistoryEntry>* history;
    ReportFormats formats;
  } cases[] = {
      {"Bana son 3 ayın raporunu hazırla", &kNoHistory, {F::pdf, F::excel}},
      {"excel olarak gönder", &kNoHistory, {F::excel}},
      {"Excel ve PDF", &kNoHistory, {F::pdf, F::excel}},
      {"ikisini de", &pdf_talk, {F::pdf, F::excel}},
      {"ikisini de", &kNoHistory, {}},
      {"Rapor nedir?", &kNoHistory, {}},
  };
  // A request to prepare a report without a format yields both formats. A question about what a
  // report is yields none.
  for (const auto& c : cases) EXPECT_EQ(detect_report_formats(c.question, *c.history), c.formats) << c.question;
  // A number before "ay" is not enough: 11 is not accepted as a period, while 3, 12 and 24 are.
  // "Yıllık" counts as 12 without a number, and capitals make no difference.
  const struct {
    const char* text;
    std::optional<unsigned> months;
  } periods[] = {
      {"Bana son 3 ayın raporunu hazırla", 3}, {"Yıllık özet", 12}, {"24 aylık", 24}, {"11 ay", std::nullopt},
      {"son 12 ay", 12}, {"", std::nullopt}, {"2 AYLIK", 2},
  };
  for (const auto& p : periods) EXPECT_EQ(detect_period_months(p.text), p.months) << p.text;
  // The question's own period comes first. "rapor" has none, so the 6 from the user's earlier
  // message is used; without a history the last argument, 4, is returned.
  EXPECT_EQ(period_months("rapor", {{"user", "son 6 ay"}, {"assistant", "tamam"}}, 4), 6u);
  EXPECT_EQ(period_months("rapor", kNoHistory, 4), 4u);
  for (const char* q : {"Geçen hafta ne oldu?", "sonra ne yapayım", "aktivite", "son bir ay"})
    EXPECT_TRUE(is_activity_question(q)) << q;
  // The turn tests rely on this result: the same question has to go to the model and not to the
  // local activity answer.
  EXPECT_FALSE(is_activity_question("Yarın ne yapmalıyım?"));
}

TEST_P(AssistantTexts, ActivityLabels) {
  // The code in brackets becomes a Turkish label and the time in parentheses a date in front. What
  // cannot be translated is kept: an unknown code stays as it is, and "dün" takes the place of the
  // date. A line without a code just gets a single bullet.
  const struct {
    const char* line;
    const char* label;
  } cases[] = {
      {"• [delivery_sent] Elif & Can (2026-06-24T10:15:00+00:00)", "• 24.06.2026: Teslimat gönderildi — Elif & Can"},
      {"• [link_refreshed] (2026-06-24T10:15:00Z)", "• 24.06.2026: İndirme linki yenilendi"},
      {"• [custom_event] x", "• custom_event — x"},
      {"  •• düz metin", "• düz metin"},
      {"• [reminder_sent] | Ayşe (dün)", "• dün: Hatırlatma gönderildi — Ayşe"},
  };
  for (const auto& c : cases) EXPECT_EQ(activity_event_display_label(c.line), c.label) << c.line;
}

TEST_P(AssistantTexts, ReportAnswer) {
  const std::string pdf_only = "PDF rapor oluşturuldu.\nDönem: son 3 ay\nDüğün: 5 | Teslimat: 2\n[[PDF:/r/a.pdf]]";
  // Two formats are requested but the text holds a marker for the PDF alone, so the answer says
  // that Excel failed and mentions one button. The period and the counts are taken from the tool
  // text; the empty name leaves "Merhaba ," without one.
  const auto both = report_ready_text("", pdf_only, {ReportFormat::pdf, ReportFormat::excel});
  ASSERT_TRUE(both);
  EXPECT_EQ(*both,
            "Merhaba ,\n\nSon 3 aylık detaylı stüdyo raporunuz PDF olarak hazır (Excel oluşturulamadı). Raporda Düğün: 5 | "
            "Teslimat: 2 kayıt var.\n\nPDF için «PDF raporu aç» butonuna tıklayın.\n\nDosyalar İndirilenler/Velmora "
            "Raporlar klasöründedir.\n\n[[PDF:/r/a.pdf]]");
  // A marker without its closing brackets is not a report, so there is no answer to build.
  EXPECT_FALSE(report_ready_text("A", "[[PDF:/r/a.pdf", {ReportFormat::pdf}));
}

TEST_P(AssistantTexts, ReplyFilter) {
  for (const char* line : {"PDF raporunuz hazırlanıyor.", "Mail ile iletebilirim", "HAZIRLANIYOR", "5 dakika içinde"})
    EXPECT_FALSE(keep_reply_line(line)) << line;
  EXPECT_TRUE(keep_reply_line("Bugün 2 teslimat tamamladınız."));
}

TEST_P(AssistantTexts, ActivityAnswer) {
  std::string activity;
  // Twenty entries are more than the answer may show.
  for (int i = 0; i < 20; ++i) activity += "\n• [delivery_sent] Çift " + std::to_string(i) + " (2026-06-24T10:15:00Z)";
  const std::string data = "[get_dashboard_stats]\n\nBekleyen müşteri mesajı: 00\nTeslime hazır düğün: 2\n"
                           "Bugün tamamlanan teslimat: 1\n\n[get_recent_activity]" + activity;
  const auto answer = build_activity_answer("Ayşe", data, "Son teslimatlar", {{"user", "son 3 ay"}});
  ASSERT_TRUE(answer);
  // The question has no number of months, so the 3 comes from the history. The count "00" is
  // copied as text and is not taken for zero, and the missing storage line becomes 0 GB.
  EXPECT_TRUE(answer->starts_with("Merhaba Ayşe,\n\nSon 3 ay özeti: 00 bekleyen müşteri mesajınız var. Teslime hazır 2 "
                                  "düğün, bugün 1 teslimat. Depolama: 0 GB.\n\nSon aktiviteler (3 ay):\n• 24.06.2026"))
      << *answer;
  // Five line breaks come before the first label and eleven stand between the twelve labels, which
  // makes 16 with none at the end.
  EXPECT_EQ(std::count(answer->begin(), answer->end(), '\n'), 4 + 12);  // 12 labels at most
  EXPECT_FALSE(build_activity_answer("Ayşe", "", "soru", kNoHistory));
  // This is the tool's text for an empty log; it becomes a sentence of its own, and without the
  // statistics section there is no summary.
  const auto empty = build_activity_answer("A", "[get_recent_activity]\nAktivite kaydı yok.", "q", kNoHistory);
  EXPECT_EQ(*empty, "Merhaba A,\n\nBu dönemde aktivite kaydı bulunmuyor.");
}

TEST_P(AssistantTexts, LocalAnswerAndSections) {
  const std::string data = "[get_dashboard_stats]\nBekleyen müşteri mesajı: 0\n\n[list_weddings_by_status]\nToplam 1";
  // Without a provider argument the text speaks of Groq. The collected data follows the apology,
  // with the heading of the wedding list removed.
  EXPECT_EQ(build_local_answer("A", data),
            "Merhaba A,\n\nGroq API dakikalık token limitine takıldık; birkaç saniye sonra tekrar deneyebilirsiniz. "
            "Ayarlar → Entegrasyonlar'dan «Llama 3.1 8B (hızlı)» modelini seçmek de kotayı rahatlatır.\n\nElimdeki "
            "veriler:\n[get_dashboard_stats]\nBekleyen müşteri mesajı: 0\n\nToplam 1");
  EXPECT_TRUE(build_local_answer("A", data, "gemini").find("Gemini API dakikalık") != std::string::npos);
  // The last flag replaces the quota message with a general one, for a model reply that cannot be
  // used.
  EXPECT_TRUE(build_local_answer("A", data, "groq", true)
                  .starts_with("Merhaba A,\n\nYapay zekâ yanıtı kullanılamadı; elimdeki verilerle yanıtlıyorum."));
  // A section runs up to the next heading and is trimmed; one with nothing but blank lines counts
  // as absent.
  EXPECT_EQ(extract_tool_section("[a]\nbir\n\n[b]\niki", "a"), "bir");
  EXPECT_EQ(extract_tool_section("[a]\n\n\n", "a"), std::nullopt);
  EXPECT_EQ(find_report_marker("x [[EXCEL:/a.xlsx]] y", "EXCEL"), "[[EXCEL:/a.xlsx]]");
}

TEST_P(AssistantTexts, RequestMessages) {
  records::AppSettings s;
  s.ai_provider = "groq";
  s.openai_model = "llama-3.3-70b-versatile";
  // The preset decides how the system message describes the business, checked below as "emlak
  // medya işletmesi".
  s.workspace_preset = "real_estate";
  std::vector<HistoryEntry> history;
  // The seventh entry has a role the request does not pass on, and the eighth is blank.
  for (int i = 1; i <= 10; ++i) history.emplace_back(i == 7 ? "system" : "assistant", i == 8 ? " " : std::to_string(i));
  const std::string data(3501, 'x');
  const auto messages = assistant_request_messages(s, "Soru", history, data, "Ayşe");
  // The saved model is not the one used: this setting is mapped to the smaller model.
  EXPECT_EQ(assistant_model(s), "llama-3.1-8b-instant");
  // One system message, five from the history and the question. The last six entries are 5 to 10,
  // and dropping the blank 8 leaves five. The window is taken first: otherwise entry 4 would have
  // moved up and the next check would not find "5".
  ASSERT_EQ(messages.size(), 1u + 5u + 1u);
  EXPECT_TRUE(messages[0]["content"].get<std::string>().starts_with(
      "Sen Velmora'in stüdyo asistanısın. Karşındaki kişi emlak medya işletmesi: Ayşe."));
  EXPECT_EQ(messages[1]["content"], "5");
  EXPECT_EQ(messages[3]["role"].get<std::string>(), "user");  // the "system" entry
  const std::string user = messages.back()["content"];
  // The data is one character over the limit of 3500, so it is cut there and the note is added.
  EXPECT_NE(user.find(std::string(3500, 'x') + "\n\n[Uzun veri listesi kısaltıldı — özeti kullan]"), std::string::npos);
  std::string u;
  // 3500 letters of two bytes each are 7000 bytes, yet nothing is cut, so the limit counts
  // characters and not bytes.
  for (int i = 0; i < 3500; ++i) u += "ü";
  EXPECT_EQ(assistant_request_messages(s, "q", {}, u, "A").back()["content"].get<std::string>().find("kısaltıldı"),
            std::string::npos);
}

// The C locale and the Turkish one must give the same results; each test above runs once with each
// name.
INSTANTIATE_TEST_SUITE_P(Locales, AssistantTexts, ::testing::Values("C", "tr_TR.UTF-8"));

}  // namespace
}  // namespace velmora::ai
