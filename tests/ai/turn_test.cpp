// Assistant turns through the real command on a seeded studio, with the fake AI service:
// which tool sections the model request carries (or that no request went out) and the
// facts of the answer.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/store.hpp"
#include "commands/dispatcher.hpp"
#include "commands/invoke_helper.hpp"
#include "db/db_handle.hpp"
#include "db/database.hpp"
#include "db/test_support.hpp"
#include "fake_ai_suite.hpp"
#include "records/json.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::ai {
namespace {

using test::FakeAi;

// Sends chat messages through the command dispatcher as the app would, with a temporary database
// and the fake AI service shared by the suite. Each test scripts the service's reply, sends a
// message and then checks the answer, the stored history and the request the service recorded. The
// tool sections in that request show which data was gathered for the question; an empty record
// means the turn was answered locally or rejected. The test and the commands share one database
// handle, so SQL run here changes what the next turn sees.
class AssistantTurn : public FakeAiSuite {
 protected:
  test::TempDir dir;
  // The members are built in this order and each uses the ones above it: the folder must exist
  // before the database opens in it, and the handler needs both. They are destroyed in reverse, so
  // the folder goes last.
  std::shared_ptr<db::DbHandle> db = std::make_shared<db::DbHandle>(*db::open_database(dir.path / "velmora.db"));
  AppState state{.db = db, .tunnel = tunnel::new_tunnel_state()};
  commands::InvokeHandler handler = commands::command_dispatcher(commands::CommandDispatcher(
      {.runtime = std::make_shared<commands::Runtime>(2, 2),
       .state = state,
       .data_dir = dir.path,
       .ai_client = fake_client()}));

  void SetUp() override {
    // The service outlives each test, so scripting it also has to clear the requests recorded by
    // the one before.
    ai_->script({FakeAi::reply("Merhaba Ayşe, bugün her şey yolunda.")});
    // The name is stored with a space on both sides; the greeting "Merhaba Ayşe," in the tests
    // shows that it is trimmed.
    sql("INSERT INTO settings (key, value) VALUES ('ai_provider', 'groq'), ('groq_api_key', 'k'),"
        " ('photographer_name', ' Ayşe ')");
    // The first three of the 40 weddings are ready and the other 37 delivered; odd numbers are at
    // "Çırağan Salonu". The remainders keep the month between 1 and 9, which fits the fixed
    // leading zero, and the day between 1 and 28, which is valid in each month.
    for (int i = 1; i <= 40; ++i)
      sql(fmt::format("INSERT INTO weddings (id, date, venue, bride_name, groom_name, email_primary, phone_primary,"
                      " status, created_at, updated_at) VALUES ('w{0}', '2026-0{1}-{2:02}', '{3} Salonu', 'Gelin{0}',"
                      " 'Damat{0}', 'm{0}@ex.com', '+90555000{0:04}', '{4}', 't', 't')",
                      i, 1 + i % 9, 1 + i % 28, i % 2 ? "Çırağan" : "Mavi Köşk", i <= 3 ? "ready" : "delivered"));
    for (int i = 1; i <= 10; ++i)
      sql(fmt::format("INSERT INTO deliveries (id, wedding_id, status, created_at, completed_at, download_count)"
                      " VALUES ('d{0}', 'w{0}', 'completed', '2026-06-{0:02}T10:00:00+00:00',"
                      " '2026-06-{0:02}T11:00:00+00:00', {0})",
                      i));
    // The second event is a day newer.
    sql("INSERT INTO activity_log (id, event_type, message, created_at) VALUES"
        " ('a1', 'delivery_sent', 'Gelin1 & Damat1', '2026-06-24T10:15:00+00:00'),"
        " ('a2', 'delivery_downloaded', 'Gelin2 & Damat2', '2026-06-25T10:15:00+00:00')");
  }

  // Returns void because ASSERT_TRUE needs that; a failed batch is recorded as a failure but does
  // not stop the calling test.
  void sql(const std::string& text) {
    auto guard = db->lock();
    ASSERT_TRUE(guard->execute_batch(text));
  }
  // The reply text, or "!" and the rejection.
  std::string chat(const std::string& message) {
    // The arguments are built as JSON, so quotes, backslashes and line breaks in a message arrive
    // intact.
    const std::string answer =
        commands::testing::invoke(handler, "studio_assistant_chat", nlohmann::json{{"message", message}}.dump());
    auto parsed = records::parse_json(answer);
    if (!parsed) return "!unparsed " + answer;
    if (parsed->contains("reject")) return "!" + (*parsed)["reject"].get<std::string>();
    return (*parsed)["resolve"].get<std::string>();
  }
  // The tool sections of the one model request of the last turn ("" when none went out).
  static std::string sent_tools() {
    const auto requests = ai_->requests();
    if (requests.empty()) return "";
    // The last message of the request carries the question together with the gathered data.
    const std::string user = requests.back().body["messages"].back()["content"];
    std::string names;
    // Looks for a bracket at the start of a line. In "\n[search_weddings]" the name begins two
    // characters after the match and ends before the closing bracket.
    for (std::size_t at = user.find("\n["); at != std::string::npos; at = user.find("\n[", at + 1)) {
      const std::size_t end = user.find(']', at);
      const std::string name = user.substr(at + 2, end - at - 2);
      // Tool names consist of lower-case letters and underscores, so other bracketed text, such as
      // the note about shortened data, is not counted.
      if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos)
        names += (names.empty() ? "" : ",") + name;
    }
    return names;
  }
};

TEST_F(AssistantTurn, QuestionsChooseTheirToolsAndAnswers) {
  // Each question is chosen for the words that select its tools: a plain one gets the statistics
  // alone, one about deliveries adds their list, and one about weddings or money adds the search
  // and the status list. The two questions about the recent past are answered without the model.
  // "HAZIR" in capitals has to be recognised too.
  const struct {
    const char* question;
    const char* tools;  // of the model request; "" when the turn answered locally
    std::vector<std::string> facts;
  } cases[] = {
      {"Yarın ne yapmalıyım?", "get_dashboard_stats", {"Merhaba Ayşe, bugün her şey yolunda."}},
      {"Bu hafta teslimat var mı?", "get_dashboard_stats,list_recent_deliveries", {"her şey yolunda"}},
      {"Son teslimatlar", "", {"Merhaba Ayşe,", "Son 1 ay özeti: Bekleyen müşteri mesajınız yok. Teslime hazır 3 düğün",
                               "• 25.06.2026: Müşteri ZIP dosyasını indirdi — Gelin2 & Damat2"}},
      {"HAZIR düğünler", "get_dashboard_stats,search_weddings,list_weddings_by_status", {"yolunda"}},
      {"Para durumu", "get_dashboard_stats,search_weddings,list_weddings_by_status", {"yolunda"}},
      {"Geçen hafta ne oldu?", "", {"Son aktiviteler (1 ay):"}},
  };
  for (const auto& c : cases) {
    // Scripting again for each question empties the record; otherwise a local answer would be
    // compared with the tools of the question before it.
    ai_->script({FakeAi::reply("Merhaba Ayşe, bugün her şey yolunda.")});
    const std::string reply = chat(c.question);
    EXPECT_EQ(sent_tools(), c.tools) << c.question;
    for (const std::string& fact : c.facts) EXPECT_NE(reply.find(fact), std::string::npos) << c.question << "\n" << reply;
  }
  // The model saw the register: the ready list of "hazır", the whole list of "düğün".
  ai_->script({FakeAi::reply("Tamam.")});
  (void)chat("Teslime hazır düğünler");
  const std::string user = ai_->requests().back().body["messages"].back()["content"];
  // Three weddings are ready and 40 exist in total. The totals count all matches, although each
  // list shows no more than 15.
  EXPECT_NE(user.find("Toplam 3 düğün (ilk 15):"), std::string::npos) << user;
  EXPECT_NE(user.find("Toplam 40 düğün (ilk 15):"), std::string::npos) << user;
}

TEST_F(AssistantTurn, RepliesAreFilteredAndStored) {
  // The first line is a promise and is filtered out, and the marker names a file that no tool
  // produced. Nothing of the reply remains, so the local answer takes its place.
  ai_->script({FakeAi::reply("PDF raporunuz hazırlanıyor.\n[[PDF:/etc/passwd]]")});
  const std::string reply = chat("Yarın ne yapmalıyım?");
  EXPECT_TRUE(reply.starts_with("Merhaba Ayşe,\n\nYapay zekâ yanıtı kullanılamadı")) << reply;
  EXPECT_EQ(reply.find("/etc/passwd"), std::string::npos);

  ai_->script({FakeAi::reply("Bir satır.\nİkincisi [[PDF:/etc/passwd]] burada.")});
  // Here the rest of the reply is usable: the marker is cut out of its line, which leaves the
  // spaces from both sides of it.
  EXPECT_EQ(chat("Ne düşünüyorsun?"), "Bir satır.\nİkincisi  burada.");

  ai_->script({{429, "rate_limit_exceeded", {}, {}, {}}});
  const std::string limited = chat("Yarın?");
  EXPECT_TRUE(limited.find("Groq API dakikalık token limitine takıldık") != std::string::npos) << limited;
  // One turn sent four requests before it fell back to the local answer. The waits between them
  // are skipped by the fake client, so this costs no time.
  EXPECT_EQ(ai_->requests().size(), 4u);

  // Quotes and a backslash in the question must not disturb the search. The check reads the
  // request and not the reply, as the service is still scripted with the rate limit.
  const std::string quoted = chat(R"(Düğün "Çırağan" \ nerede)");
  const auto search = ai_->requests().back().body["messages"].back()["content"].get<std::string>();
  EXPECT_NE(search.find("• Çırağan Salonu"), std::string::npos) << search;

  auto threads = list_assistant_threads(state, 100);
  // All four turns went into one thread, and its title comes from the first question.
  ASSERT_TRUE(threads && threads->size() == 1);
  EXPECT_EQ(threads->front().title, "Yarın ne yapmalıyım?");
  auto history = load_thread_history(state, threads->front().id, 100);
  ASSERT_TRUE(history);
  // Four questions and four answers: the ones built locally are stored as well.
  ASSERT_EQ(history->size(), 8u);
  EXPECT_EQ((*history)[0], (HistoryEntry{"user", "Yarın ne yapmalıyım?"}));
  EXPECT_EQ((*history)[1].first, "assistant");
}

TEST_F(AssistantTurn, NotConfiguredAndBlankQuestions) {
  sql("UPDATE settings SET value = 'off' WHERE key = 'ai_provider'");
  // The configuration is checked before the message, so a blank message gets this error while the
  // provider is off and the other one once it is on.
  EXPECT_EQ(chat("   "), "!AI yapılandırılmamış. Ayarlar → Entegrasyonlar bölümünden Groq veya Gemini API anahtarı girin.");
  sql("UPDATE settings SET value = 'groq' WHERE key = 'ai_provider'");
  EXPECT_EQ(chat("  \n "), "!Mesaj boş olamaz");
  // A rejected message leaves no trace: no thread is created and no request is sent.
  EXPECT_TRUE(list_assistant_threads(state, 100)->empty());
  EXPECT_TRUE(ai_->requests().empty());
}

TEST_F(AssistantTurn, AStoreThatCannotWriteAnswersInTurkish) {
  // From here on SQLite refuses to write on this connection, which the commands use too, while
  // reading still works.
  sql("PRAGMA query_only = ON");
  // One command creates a thread directly, the other has to do so in the course of a turn; both
  // must give the same readable message.
  for (const auto& [name, arguments] : {std::pair{"create_assistant_thread_cmd", "{}"},
                                        std::pair{"studio_assistant_chat", R"({"message":"Merhaba"})"}})
    EXPECT_EQ(commands::testing::invoke(handler, name, arguments), R"({"reject":"Veritabanına yazma izni yok."})")
        << name;
  // The turn stops at the failed write, before the model is asked.
  EXPECT_TRUE(ai_->requests().empty());
}

TEST_F(AssistantTurn, AReportTurnWithoutBuildersSaysSo) {
  // No report builder here: both calls fail, and the activity answer says the report was
  // not produced.
  const std::string reply = chat("Bana son 3 ayın raporunu hazırla");
  EXPECT_NE(reply.find("Rapor oluşturulamadı — lütfen «4 aylık detaylı rapor hazırla»"), std::string::npos) << reply;
  // The 3 months come from the question, and the summary is given even though the report failed.
  EXPECT_NE(reply.find("Son 3 ay özeti:"), std::string::npos) << reply;
  // A report request is handled locally, even when producing the report fails.
  EXPECT_TRUE(ai_->requests().empty());
}

}  // namespace
}  // namespace velmora::ai
