// The dispatcher's one step from a failure to its answer: a failure from below reaches
// the page as the Turkish sentence of its kind (the command's own words first) and its
// text from below goes to stderr; the program's own failures pass unchanged and print
// nothing. Synchronous rows and the jobs of asynchronous ones alike.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "command_fixture.hpp"
#include "commands/error_texts.hpp"
#include "db/sqlite.hpp"

namespace velmora::commands {
namespace {

using ErrorAnswers = testing::CommandTest;

// The step over tables of its own: the order of the sentences, the detail kept where a
// sentence asks for it, and what passes unchanged.
TEST(ErrorTexts, TheCommandsWordsComeFirstThenTheKindsAndTheRestPasses) {
  constexpr KindSentence kinds[] = {{ErrorKind::not_found, "Kayıt bulunamadı."},
                                    {ErrorKind::unreachable, "Sunucuya bağlanılamadı. (Teknik: {})"}};
  constexpr CommandSentence commands[] = {{"get_wedding", ErrorKind::not_found, "Proje bulunamadı."}};
  constexpr std::string_view rows[] = {"get_wedding", "list_weddings"};
  const ErrorTexts texts{kinds, commands, rows};
  const auto below = [](ErrorKind kind, std::string text) { return Error{text, kind, text}; };
  struct Case {
    std::string command;
    Error error;
    std::string page, stderr_line;
  } cases[] = {
      {"get_wedding", below(ErrorKind::not_found, "Query returned no rows"), "Proje bulunamadı.",
       "get_wedding: Query returned no rows\n"},
      {"list_weddings", below(ErrorKind::not_found, "Query returned no rows"), "Kayıt bulunamadı.",
       "list_weddings: Query returned no rows\n"},
      {"list_weddings", below(ErrorKind::unreachable, "error sending request"),
       "Sunucuya bağlanılamadı. (Teknik: error sending request)", "list_weddings: error sending request\n"},
      {"list_weddings", below(ErrorKind::busy, "database is locked"), "database is locked", ""},
      {"list_deliveries", below(ErrorKind::not_found, "Query returned no rows"), "Query returned no rows", ""},
      {"get_wedding", Error{"Yedek okunamadı.", ErrorKind::invalid_input, "expected u32"}, "Yedek okunamadı.",
       "get_wedding: expected u32\n"},
      {"get_wedding", Error{"Klasör yolu boş olamaz."}, "Klasör yolu boş olamaz.", ""},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(answer_text(c.command, c.error, texts), c.page) << c.command << " " << c.error.message;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_line) << c.command << " " << c.error.message;
  }
}

TEST_F(ErrorAnswers, AFailureFromBelowIsItsSentenceWithItsTextOnStderr) {
  const std::string input = R"({"input":{"date":"2024-06-02","venue":"Salon","email_primary":"a@example.com",)"
                            R"("phone_primary":"05551112233"}})";
  const auto created = records::parse_json(resolved("create_wedding", input));
  ASSERT_TRUE(created);
  const std::string id = (*created)["id"].get<std::string>();
  auto writer = db::Connection::open((data_dir / "velmora.db").string(), SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(writer);

  struct Case {
    std::string what;
    std::function<void()> before, after;
    std::string command, args;
    std::string page;
    std::string stderr_line;  // empty: nothing on stderr
  };
  const std::vector<Case> cases{
      {"no such wedding", {}, {}, "get_wedding", R"({"id":"yok"})", "Proje bulunamadı.",
       "get_wedding: Query returned no rows\n"},
      {"no such wedding, in a job", {}, {}, "write_contact_json", R"({"weddingId":"yok"})", "Proje bulunamadı.",
       "write_contact_json: Query returned no rows\n"},
      {"a folder for no wedding", {}, {}, "add_wedding_folder", R"({"weddingId":"yok","path":"/x"})",
       "Klasör eklenecek proje bulunamadı.", "add_wedding_folder: FOREIGN KEY constraint failed\n"},
      {"a row that does not read", [&] { sql("UPDATE weddings SET status = NULL"); },
       [&] { sql("UPDATE weddings SET status = 'pending'"); }, "list_weddings", "{}",
       "Veritabanındaki bir kayıt okunamadı.", "list_weddings: Invalid column type Null at index: 11, name: status\n"},
      {"another writer holds the database",
       [&] {
         sql("PRAGMA busy_timeout = 0");
         ASSERT_TRUE(writer->execute_batch("BEGIN IMMEDIATE"));
       },
       [&] {
         ASSERT_TRUE(writer->execute_batch("ROLLBACK"));
         sql("PRAGMA busy_timeout = 5000");
       },
       "delete_wedding", R"({"id":")" + id + R"("})", "Veritabanı şu anda meşgul; biraz sonra yeniden deneyin.",
       "delete_wedding: database is locked\n"},
      {"a database that takes no write", [&] { sql("PRAGMA query_only = ON"); },
       [&] { sql("PRAGMA query_only = OFF"); }, "create_wedding", input, "Veritabanına yazma izni yok.",
       "create_wedding: attempt to write a readonly database\n"},
      {"the command's own failure", {}, {}, "add_wedding_folder", R"({"weddingId":")" + id + R"(","path":""})",
       "Klasör yolu boş olamaz.", ""},
  };
  for (const Case& c : cases) {
    if (c.before) c.before();
    ::testing::internal::CaptureStderr();
    const std::string page = rejected(c.command, c.args);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.after) c.after();
    EXPECT_EQ(page, c.page) << c.what;
    EXPECT_EQ(err, c.stderr_line) << c.what;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 1);
}

}  // namespace
}  // namespace velmora::commands
