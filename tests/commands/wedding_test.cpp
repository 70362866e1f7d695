// Wedding, folder, search and log commands through the dispatcher.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "command_fixture.hpp"

namespace velmora::commands {
namespace {

class Weddings : public testing::CommandTest {
 protected:
  std::string create(const std::string& bride, const std::string& groom,
                     const std::string& venue = "Salon") {
    records::Json input{{"date", "2024-06-01"}, {"venue", venue},
                        {"email_primary", "a@example.com"}, {"phone_primary", "0555 111 22 33"}};
    if (!bride.empty()) input["bride_name"] = bride;
    if (!groom.empty()) input["groom_name"] = groom;
    auto created = records::parse_json(resolved("create_wedding",
                                                 records::write_json(records::Json{{"input", input}})));
    return created ? (*created)["id"].get<std::string>() : "";
  }
  std::vector<std::string> audit_details() {
    auto guard = db->lock();
    auto rows = guard->query_all("SELECT action || ' | ' || details FROM audit_log ORDER BY rowid",
                                 [](const db::Statement& s) { return s.column_text(0); });
    return rows.value_or(std::vector<std::string>{});
  }
};

TEST_F(Weddings, CreateUpdateAndDeleteWriteTheirAuditLines) {
  const std::string both = create("Ayşe", "Ali");
  const std::string bride_only = create("Elif", "", "Kır Bahçesi");
  const auto w = records::parse_json(resolved("get_wedding", R"({"id":")" + both + R"("})"));
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)["phone_primary"], "+905551112233");
  EXPECT_EQ((*w)["file_count"], 0);

  records::Json changed = *w;
  changed["email_primary"] = "yeni@example.com";
  changed["phone_primary"] = "05551112244";
  EXPECT_NE(resolved("update_wedding", records::write_json(records::Json{{"wedding", changed}})), "");

  EXPECT_EQ(resolved("delete_wedding", R"({"id":")" + both + R"("})"), "null");
  EXPECT_EQ(resolved("delete_wedding", R"({"id":")" + bride_only + R"("})"), "null");
  EXPECT_EQ(resolved("delete_wedding", R"({"id":"no-such-id"})"), "null");
  EXPECT_EQ(audit_details(), (std::vector<std::string>{
                                 "wedding.create | Düğün kaydı oluşturuldu: Salon",
                                 "wedding.create | Düğün kaydı oluşturuldu: Kır Bahçesi",
                                 "wedding.update | İletişim güncellendi: yeni@example.com / +905551112244",
                                 "wedding.delete | Düğün kaydı silindi: Ayşe & Ali",
                                 "wedding.delete | Düğün kaydı silindi: Kır Bahçesi",
                                 "wedding.delete | Düğün kaydı silindi: no-such-id"}));
  EXPECT_EQ(rejected("get_wedding", R"({"id":")" + both + R"("})"), "Proje bulunamadı.");
}

TEST_F(Weddings, ListFiltersByTheExactStatusAndArgumentsThatAreNoObjectMeanNoFilter) {
  create("Ayşe", "Ali");
  create("Elif", "Can");
  sql("UPDATE weddings SET status = 'ready' WHERE bride_name = 'Ayşe'");
  const auto count_of = [&](const std::string& args) {
    auto list = records::parse_json(resolved("list_weddings", args));
    return list ? list->size() : 99;
  };
  EXPECT_EQ(count_of(R"({"statusFilter":"ready"})"), 1u);
  EXPECT_EQ(count_of(R"({"statusFilter":"Ready"})"), 0u);
  EXPECT_EQ(count_of(R"({"statusFilter":" ready"})"), 0u);
  EXPECT_EQ(count_of(R"({"statusFilter":""})"), 0u);
  EXPECT_EQ(count_of(R"({"statusFilter":null})"), 2u);
  EXPECT_EQ(count_of(R"({})"), 2u);
  EXPECT_EQ(count_of(R"(["ready"])"), 2u);
  EXPECT_EQ(count_of(R"("ready")"), 2u);
  EXPECT_EQ(rejected("get_wedding", R"(["x"])"),
            "invalid args `id` for command `get_wedding`: command get_wedding missing required key id");
  EXPECT_EQ(rejected("get_wedding", R"({"id":null})"),
            "invalid args `id` for command `get_wedding`: invalid type: null, expected a string");
  EXPECT_EQ(rejected("create_wedding", R"({"input":{"venue":"Salon"}})"),
            "invalid args `input` for command `create_wedding`: missing field `date`");
}

TEST_F(Weddings, SearchAndFolders) {
  const std::string id = create("Ayşe", "Ali");
  EXPECT_EQ(resolved("search_weddings", "{}"), "[]");
  const std::string folder = resolved(
      "add_wedding_folder", R"({"weddingId":")" + id + R"(","path":"/yok/klasör"})");
  const auto f = records::parse_json(folder);
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["label"], "Ana klasör");
  EXPECT_EQ((*f)["path"], "/yok/klasör");
  EXPECT_EQ((*f)["accessible"], false);
  EXPECT_EQ(resolved("get_wedding_folders", R"({"weddingId":")" + id + R"("})"), "[" + folder + "]");
  // Failures from below the command reach the page in Turkish; bad paths are refused.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"weddingId":"none","path":"/x","label":"L"})", "Klasör eklenecek proje bulunamadı."},
      {R"({"weddingId":")" + id + R"(","path":""})", "Klasör yolu boş olamaz."},
      {R"({"weddingId":")" + id + R"(","path":"  "})", "Klasör yolu boş olamaz."},
      {R"({"weddingId":")" + id + R"(","path":"göreli/klasör"})",
       "Klasör yolu tam bir yol olmalı (/ ile başlamalı): göreli/klasör"},
  };
  for (const auto& [args, text] : refused) EXPECT_EQ(rejected("add_wedding_folder", args), text) << args;
  EXPECT_EQ(rejected("get_wedding", R"({"id":"yok"})"), "Proje bulunamadı.");
  auto stored = records::parse_json(resolved("get_wedding", R"({"id":")" + id + R"("})"));
  ASSERT_TRUE(stored);
  (*stored)["id"] = "yok";
  EXPECT_EQ(rejected("update_wedding", records::write_json(records::Json{{"wedding", *stored}})),
            "Proje bulunamadı.");
  EXPECT_EQ(resolved("remove_wedding_folder", R"({"folderId":"none"})"), "null");
  EXPECT_EQ(resolved("remove_wedding_folder",
                     R"({"folderId":")" + (*f)["id"].get<std::string>() + R"("})"),
            "null");
  EXPECT_EQ(resolved("get_wedding_folders", R"({"weddingId":")" + id + R"("})"), "[]");
}

// A database that takes no write: the wedding, folder and watched-root commands alike answer
// the studio's sentence, never SQLite's own text.
TEST_F(Weddings, AReadOnlyDatabaseIsSaidInTurkishByEveryWritingCommand) {
  const std::string id = create("Ayşe", "Ali");
  sql("PRAGMA query_only = ON");
  const std::vector<std::pair<std::string, std::string>> writes = {
      {"create_wedding", R"({"input":{"date":"2024-06-02","venue":"Salon","email_primary":"b@example.com",)"
                         R"("phone_primary":"0555 111 22 44"}})"},
      {"delete_wedding", R"({"id":")" + id + R"("})"},
      {"add_wedding_folder", R"({"weddingId":")" + id + R"(","path":"/yok/klasör"})"},
      {"add_watched_root", R"({"path":")" + dir.path.string() + R"("})"},
  };
  for (const auto& [name, args] : writes) EXPECT_EQ(rejected(name, args), "Veritabanına yazma izni yok.") << name;
}

TEST_F(Weddings, SearchMatchesTurkishCapitalsWhicheverIWasTyped) {
  const std::string id = create("Işık", "İlker", "İstanbul Irmak Otel");
  create("Ayşe", "Ali", "Kristal Salon");
  const std::vector<records::Json> queries = {
      {{"venue", "istanbul"}},          {{"venue", "ISTANBUL irmak"}},     {{"venue", "İSTANBUL IRMAK OTEL"}},
      {{"venue", "ıstanbul"}},          {{"names", "IŞIK & İLKER"}},       {{"names", "ışık ilker"}},
      {{"names", "IŞIK ILKER"}},
  };
  for (const records::Json& q : queries) {
    const auto found = records::parse_json(resolved("search_weddings", records::write_json(q)));
    ASSERT_TRUE(found) << q.dump();
    ASSERT_EQ(found->size(), 1u) << q.dump();
    EXPECT_EQ((*found)[0]["wedding"]["id"], id) << q.dump();
  }
  // Both weddings are on 1 June: the month typed in capitals on a Turkish keyboard finds them.
  EXPECT_EQ(records::parse_json(resolved("search_weddings", R"({"date":"1 HAZİRAN"})"))->size(), 2u);
}

TEST_F(Weddings, SearchMatchesTurkishTypedWithoutTurkishLetters) {
  const std::string id = create("Ayşe Işık", "Oğuz Irmak", "Çırağan Sarayı");
  create("Ayten Işıklı", "Oğuzhan Irmak", "Çıralı Bahçe");
  const auto ids = [&](const records::Json& q) {
    std::vector<std::string> out;
    const auto found = records::parse_json(resolved("search_weddings", records::write_json(q)));
    if (found)
      for (const auto& m : *found) out.push_back(m["wedding"]["id"].get<std::string>());
    return out;
  };
  for (const records::Json& q : {records::Json{{"names", "ayse isik oguz irmak"}}, records::Json{{"venue", "ciragan"}},
                                 records::Json{{"names", "AYSE ISIK OGUZ IRMAK"}}})
    EXPECT_EQ(ids(q), std::vector<std::string>{id}) << q.dump();
  EXPECT_EQ(ids({{"names", "aysel isik ogun irmak"}}), std::vector<std::string>{});
}

TEST_F(Weddings, LogLimitsPassUnchangedAndBadLimitsAreRejected) {
  for (int i = 0; i < 250; ++i)
    sql(fmt::format("INSERT INTO audit_log (id, action, details, created_at) VALUES"
                    " ('a{0}', 'wedding.update', 'd', '2024-01-01T00:00:{1:02}.{2:03}+00:00')",
                    i, i / 100, i % 100));
  const auto size_of = [&](const std::string& name, const std::string& args) {
    auto list = records::parse_json(resolved(name, args));
    return list ? list->size() : 9999;
  };
  EXPECT_EQ(size_of("list_audit", "{}"), 200u);
  EXPECT_EQ(size_of("list_audit", R"({"limit":null})"), 200u);
  EXPECT_EQ(size_of("list_audit", R"({"limit":0})"), 0u);
  EXPECT_EQ(size_of("list_audit", R"({"limit":3})"), 3u);
  EXPECT_EQ(size_of("list_audit", R"({"limit":-1})"), 250u);
  EXPECT_EQ(size_of("list_audit", R"({"limit":-5})"), 250u);
  EXPECT_EQ(size_of("list_audit", R"({"limit":9223372036854775807})"), 250u);
  EXPECT_EQ(size_of("list_activity", "{}"), 0u);
  const std::string bad = "invalid args `limit` for command `list_audit`: ";
  EXPECT_EQ(rejected("list_audit", R"({"limit":2.5})"),
            bad + "invalid type: floating point `2.5`, expected i64");
  EXPECT_EQ(rejected("list_audit", R"({"limit":"10"})"),
            bad + "invalid type: string \"10\", expected i64");
  EXPECT_EQ(rejected("list_audit", R"({"limit":true})"),
            bad + "invalid type: boolean `true`, expected i64");
  EXPECT_EQ(rejected("list_audit", R"({"limit":9223372036854775808})"),
            bad + "invalid value: integer `9223372036854775808`, expected i64");
  auto newest = records::parse_json(resolved("list_audit", R"({"limit":1})"));
  ASSERT_TRUE(newest);
  EXPECT_EQ((*newest)[0]["id"], "a249");
}

}  // namespace
}  // namespace velmora::commands
