#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "records/files.hpp"
#include "records/fixture.hpp"
#include "records/node_json.hpp"

namespace velmora::records {
namespace {

namespace fs = std::filesystem;
using testing::fixture;

template <class T>
std::string failure(const Result<T>& read) {
  return read ? "read" : read.error().message;
}

class TempDir {
 public:
  TempDir() : path_(fs::temp_directory_path() / ("velmora-records-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  fs::path file(const std::string& name, std::string_view content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ContactFile, ReadsEachKeyOnItsOwn) {
  const auto contact = contact_file_from_json(fixture("contact.json"));
  ASSERT_TRUE(contact.has_value()) << contact.error().message;
  ContactFile want;
  want.bride = "Ayşe";
  want.bride_name = "Ayşe Yılmaz";
  want.date = "2025-06-14";
  want.email = "ayse@example.com";  // "Email" is another key
  want.email_primary = "ayse.yilmaz@example.com";
  want.phone = "";  // present and empty
  want.time = "19:00";
  want.venue = "Kır Bahçesi";
  want.project = "Düğün 2025";
  EXPECT_EQ(*contact, want);  // "groom" null is absent, "hall" is no key of the record
}

TEST(ContactFile, Failures) {
  const struct {
    std::string got, want;
  } cases[] = {
      {failure(contact_file_from_json(fixture("contact_bom.json"))), "expected value at line 1 column 1"},
      {failure(contact_file_from_json("")), "EOF while parsing a value at line 1 column 0"},
      {failure(contact_file_from_json(" \n\t")), "EOF while parsing a value at line 2 column 1"},
      {failure(contact_file_from_json(R"({"phone":5321234567})")),
       "invalid type: integer `5321234567`, expected a string at line 1 column 19"},
      {failure(contact_file_from_json(R"({"venue":true})")), "invalid type: boolean `true`, expected a string at line 1 column 13"},
      {failure(contact_file_from_json(R"({"email":"a","email":"b"})")), "duplicate field `email` at line 1 column 20"},
      {failure(contact_file_from_json(R"([null,null,null,null,null,null,null,null,null,null,null,null,null])")),
       "invalid length 13, expected struct ContactFile with 14 elements at line 1 column 66"},
      {failure(contact_file_from_json(R"("x")")), R"(invalid type: string "x", expected struct ContactFile at line 1 column 3)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);

  EXPECT_EQ(*contact_file_from_json("{}"), ContactFile{});
  EXPECT_EQ(*contact_file_from_json(R"({"hall":"Salon","Email":"x"})"), ContactFile{});
  const auto by_position =
      contact_file_from_json(R"(["e",null,null,null,null,null,null,null,"v",null,null,null,null,"l"])");
  ASSERT_TRUE(by_position.has_value());
  EXPECT_EQ(by_position->email, std::optional<std::string>("e"));
  EXPECT_EQ(by_position->venue, std::optional<std::string>("v"));
  EXPECT_EQ(by_position->location, std::optional<std::string>("l"));
}

TEST(ContactFile, WrittenTextHasSortedKeysAndReadsBack) {
  Wedding w{.id = "w1", .date = "2025-06-14", .venue = "Kır \"Bahçesi\"", .bride_name = "Ayşe",
            .email_primary = "ayse@example.com", .phone_primary = "+905321234567", .status = "ready"};
  w.hall = "";
  const std::string text = contact_json_text(w);
  EXPECT_EQ(text,
            "{\n"
            "  \"bride\": \"Ayşe\",\n"
            "  \"bride_name\": \"Ayşe\",\n"
            "  \"date\": \"2025-06-14\",\n"
            "  \"email\": \"ayse@example.com\",\n"
            "  \"email_primary\": \"ayse@example.com\",\n"
            "  \"groom\": null,\n"
            "  \"groom_name\": null,\n"
            "  \"hall\": \"\",\n"
            "  \"phone\": \"+905321234567\",\n"
            "  \"phone_primary\": \"+905321234567\",\n"
            "  \"time\": null,\n"
            "  \"venue\": \"Kır \\\"Bahçesi\\\"\"\n"
            "}");
  testing::expect_node_parses({text});

  const auto back = contact_file_from_json(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(back->bride, w.bride_name);
  EXPECT_EQ(back->email_primary, w.email_primary);
  EXPECT_EQ(back->phone, w.phone_primary);
  EXPECT_EQ(back->venue, w.venue);
  EXPECT_EQ(back->groom_name, std::nullopt);
  EXPECT_EQ(back->project, std::nullopt);
}

TEST(ContactFile, OnlySmallRegularFilesAreRead) {
  const TempDir dir;
  const auto good = dir.file("contact.json", R"({"email":"a@b.c"})");
  EXPECT_EQ(read_contact_file(good)->email, std::optional<std::string>("a@b.c"));

  fs::create_symlink(good, dir.path() / "link.json");
  EXPECT_EQ(read_contact_file(dir.path() / "link.json")->email, std::optional<std::string>("a@b.c"));

  fs::create_directory(dir.path() / "folder.json");
  EXPECT_EQ(failure(read_contact_file(dir.path() / "folder.json")), "Normal bir dosya değil");

  // A FIFO must neither be read nor block the import.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure(read_contact_file(dir.path() / "fifo.json")), "Normal bir dosya değil");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

  const auto large = dir.file("large.json", "{\"email\":\"" + std::string(kContactFileMaxBytes, 'a') + "\"}");
  EXPECT_EQ(failure(read_contact_file(large)), "JSON belgesi çok büyük (sınır 1048576 bayt)");
  const auto just_fits = dir.file("fits.json", "{}" + std::string(kContactFileMaxBytes - 2, ' '));
  EXPECT_TRUE(read_contact_file(just_fits).has_value());

  EXPECT_FALSE(read_contact_file(dir.path() / "missing.json").has_value());
}

TEST(BackupManifest, WrittenByteForByte) {
  const BackupManifest manifest{.app_version = "0.1.16", .created_at = "2025-06-01T12:00:00+00:00"};
  const TempDir dir;
  const auto written = dir.file("manifest.json", backup_manifest_to_json(manifest));
  const std::string command =
      "cmp " + written.string() + " " + testing::fixture_path("manifest_2025-06-01.json") + " >&2";
  EXPECT_EQ(std::system(command.c_str()), 0);
  testing::expect_node_parses({backup_manifest_to_json(manifest)});

  EXPECT_EQ(*backup_manifest_from_json(fixture("manifest_2025-06-01.json")), manifest);
}

TEST(BackupManifest, Reading) {
  const BackupManifest other{2, "0.3.0", "t", "windows"};
  EXPECT_EQ(*backup_manifest_from_json(R"({"platform":"windows","created_at":"t","x":[1],"app_version":"0.3.0","version":2})"),
            other);
  EXPECT_EQ(*backup_manifest_from_json(R"([2,"0.3.0","t","windows"])"), other);
  EXPECT_EQ(backup_manifest_from_json(R"({"version":0,"app_version":"","created_at":"","platform":""})")->version, 0u);
  const struct {
    std::string got, want;
  } cases[] = {
      {failure(backup_manifest_from_json(R"({"version":1,"app_version":"a","created_at":"t"})")),
       "missing field `platform` at line 1 column 48"},
      {failure(backup_manifest_from_json(R"({"version":"1"})")),
       R"(invalid type: string "1", expected u32 at line 1 column 14)"},
      {failure(backup_manifest_from_json(R"({"version":-1})")), "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {failure(backup_manifest_from_json(R"({"version":1.0})")),
       "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {failure(backup_manifest_from_json(R"({"version":4294967296})")),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {failure(backup_manifest_from_json("[1]")),
       "invalid length 1, expected struct BackupManifest with 4 elements at line 1 column 3"},
      {failure(backup_manifest_from_json(std::string(kBackupManifestMaxBytes + 1, ' '))),
       "JSON belgesi çok büyük (sınır 65536 bayt)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace
}  // namespace velmora::records
