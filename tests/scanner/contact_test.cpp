#include "scanner/contact.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "scanner_fixture.hpp"
#include "wedding/contacts.hpp"

namespace velmora::scanner {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

class ContactTest : public test::ScannerFixture {
 protected:
  std::string golden_wedding(const std::string& folder) {
    auto guard = state.db->lock();
    records::CreateWeddingInput input;
    input.date = "2024-06-15";
    input.time = "18:30";
    input.venue = "Grand \"Otel\" Şile";
    input.hall = "Teras";
    input.bride_name = "Elif";
    input.email_primary = "elif@example.com";
    input.phone_primary = "0532 123 45 67";
    input.folder_path = folder;
    input.folder_label = "Çekim";
    auto w = wedding::create_wedding_record(guard.conn(), input);
    EXPECT_TRUE(w) << w.error().message;
    return w->id;
  }

  Result<records::ContactFileResult> export_for(const std::string& id) { return write_contact_json(state, id); }
};

TEST_F(ContactTest, WritesTheGoldenFileIntoTheFolderAndLogsIt) {
  const std::string folder = mkdir("2024_06_15_Elif");
  const std::string id = golden_wedding(folder);

  auto result = export_for(id);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->path, folder + "/contact.json");
  EXPECT_EQ(result->folder_label, "Çekim");
  EXPECT_EQ(read_file(result->path), read_file(fs::path(VELMORA_TEST_DIR) / "scanner/golden/contact.json"));
  EXPECT_FALSE(fs::exists(archive + "/2024_06_15_Elif\\contact.json"));
  // Nothing but the file itself is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  EXPECT_EQ(texts("SELECT message FROM activity_log"),
            std::vector<std::string>{"contact.json kaydedildi: Çekim"});
  EXPECT_EQ(
      texts("SELECT action || '|' || resource_id || '|' || details FROM audit_log"),
      std::vector<std::string>{"contact.export|" + folder +
                               "/contact.json|Müşteri iletişim bilgileri klasöre yazıldı (contact.json)"});

  // The import reads back what was written.
  auto contact = find_contact_file(folder);
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->bride, "Elif");
  EXPECT_EQ(contact->phone_primary, "+905321234567");
  EXPECT_EQ(contact->groom, std::nullopt);
}

TEST_F(ContactTest, ReplacesALinkInsteadOfWritingThroughIt) {
  const std::string folder = mkdir("klasör");
  const std::string outside = write("başka/hedef.txt", "dokunma");
  fs::create_symlink(outside, folder + "/contact.json");
  auto result = export_for(golden_wedding(folder));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(read_file(outside), "dokunma");
  EXPECT_FALSE(fs::is_symlink(folder + "/contact.json"));
  EXPECT_EQ(read_file(folder + "/contact.json"),
            read_file(fs::path(VELMORA_TEST_DIR) / "scanner/golden/contact.json"));
}

TEST_F(ContactTest, ChoosesTheFirstReachableFolder) {
  const std::string id = create_wedding("2024-01-01", "Salon");
  const std::string gone = archive + "/silindi";
  const std::string hidden = mkdir("erişilemez");
  const std::string second = mkdir("ikinci");
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(wedding::insert_wedding_folder(guard.conn(), id, gone, "Yok"));
    ASSERT_TRUE(wedding::insert_wedding_folder(guard.conn(), id, hidden, "Kapalı"));
    ASSERT_TRUE(guard->execute("UPDATE wedding_folders SET accessible = 0 WHERE path = ?1", hidden));
    ASSERT_TRUE(
        guard->execute("UPDATE wedding_folders SET accessible = 1"
                       " WHERE path = ?1",
                       gone));
  }
  EXPECT_EQ(export_for(id).error().message, "Erişilebilir düğün klasörü bulunamadı");
  {
    auto guard = state.db->lock();
    ASSERT_TRUE(wedding::insert_wedding_folder(guard.conn(), id, second, "İkinci"));
    ASSERT_TRUE(guard->execute("INSERT INTO settings (key, value) VALUES ('workspace_preset', ' video ')"));
  }
  auto result = export_for(id);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->path, second + "/.velmora.json");
  EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log WHERE message = 'contact.json kaydedildi: İkinci'"), 1);

  EXPECT_EQ(export_for("yok").error().message, "Query returned no rows");
}

TEST_F(ContactTest, AFileThatCannotBeWrittenFailsWithTheReasonInTurkish) {
  const std::string folder = mkdir("dolu");
  mkdir("dolu/contact.json");  // a folder of that name stands in the way
  write("dolu/contact.json/içerik.txt");
  auto result = export_for(golden_wedding(folder));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Hedef bir klasör");
  EXPECT_EQ(count("SELECT COUNT(*) FROM activity_log"), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(ContactTest, FindContactFileTakesTheFirstReadableName) {
  const std::string folder = mkdir("aday");
  EXPECT_FALSE(find_contact_file(folder));
  write("aday/.brisovandel.json", R"({"client": "Eski"})");
  EXPECT_EQ(find_contact_file(folder)->client, "Eski");
  write("aday/.velmora.json", R"({"client": "Gizli"})");
  EXPECT_EQ(find_contact_file(folder)->client, "Gizli");
  write("aday/iletisim.json", R"({"client": "İletişim"})");
  write("aday/contact.json", R"({"phone": 5321234567})");  // a number: not a contact file
  EXPECT_EQ(find_contact_file(folder)->client, "İletişim");
  write("aday/contact.json", "{\"client\": \"\xff\"}");  // not UTF-8
  EXPECT_EQ(find_contact_file(folder)->client, "İletişim");
}

TEST(MissingContact, PlaceholderOrNoAtSign) {
  auto with_email = [](std::string email) {
    wedding::Wedding w;
    w.email_primary = std::move(email);
    return w;
  };
  const auto kept = filter_missing_contact_weddings(
      {with_email(std::string(wedding::PLACEHOLDER_EMAIL)), with_email("a@b"), with_email(""),
       with_email("05321234567"), with_email(" BEKLEMEDE@musteri-yok.local"), with_email("@")});
  std::vector<std::string> emails;
  for (const auto& w : kept) emails.push_back(w.email_primary);
  EXPECT_EQ(emails, (std::vector<std::string>{std::string(wedding::PLACEHOLDER_EMAIL), "", "05321234567"}));
}

}  // namespace
}  // namespace velmora::scanner
