// The report tests' fixture: the command dispatcher over a real database in a temporary
// data folder (HOME and the XDG folders point into it), rows put in with SQL, and the
// readers of the written files (openpyxl for workbooks, poppler and qpdf for PDFs).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <string>

#include <fmt/format.h>

#include "commands/command_fixture.hpp"
#include "peers/peer_process.hpp"
#include "report_files.hpp"

namespace velmora::reports::testing {

using Json = nlohmann::json;

class ReportTest : public commands::testing::CommandTest {
 protected:
  test::ScopedEnv home{"HOME", dir.path.string()};
  test::ScopedEnv xdg_config{"XDG_CONFIG_HOME", std::nullopt};
  test::ScopedEnv xdg_data{"XDG_DATA_HOME", (dir.path / "data").string()};
  test::ScopedEnv xdg_download{"XDG_DOWNLOAD_DIR", std::nullopt};

  // A wedding; `bride` / `groom` nullptr leave the name NULL.
  void wedding(const std::string& id, const std::string& date, const std::string& venue, const char* bride,
               const char* groom, const std::string& status = "ready", int photos = 0) {
    const auto quoted = [](const char* s) { return s ? fmt::format("'{}'", s) : std::string("NULL"); };
    sql(fmt::format("INSERT INTO weddings (id, date, time, venue, bride_name, groom_name, email_primary, "
                    "phone_primary, status, created_at, updated_at) VALUES ('{}', '{}', '18:00', '{}', {}, {}, "
                    "'{}@ornek.com', '+905551112233', '{}', '2024-01-01T10:00:00+00:00', "
                    "'2024-01-01T10:00:00+00:00')",
                    id, date, venue, quoted(bride), quoted(groom), id, status));
    for (int i = 0; i < photos; ++i)
      sql(fmt::format("INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, "
                      "file_type, indexed_at) VALUES ('{0}-{1}', '{0}', '/foto/{0}/{1}.jpg', '{1}.jpg', 'jpg', "
                      "{2}, 'photo', '2024-01-01T10:00:00+00:00')",
                      id, i, 4'000'000 + i));
  }

  // `n` deliveries of a wedding, the newest first by their number.
  void deliveries(const std::string& wedding_id, int n, const std::string& day = "2024-05-20",
                  const std::string& status = "sent") {
    sql("BEGIN");
    for (int i = 0; i < n; ++i)
      sql(fmt::format("INSERT INTO deliveries (id, wedding_id, channel, file_count, zip_size, status, created_at, "
                      "download_count) VALUES ('{0}-d{1:04}', '{0}', 'email', 12, 1536, '{2}', "
                      "'{3}T10:{4:02}:{5:02}+00:00', 2)",
                      wedding_id, i, status, day, i / 60 % 60, i % 60));
    sql("COMMIT");
  }

  void audit_entries(int n) {
    sql("BEGIN");
    for (int i = 0; i < n; ++i)
      sql(fmt::format("INSERT INTO audit_log (id, actor, action, details, created_at) VALUES ('a{0:05}', "
                      "'photographer', 'delivery.send', 'Teslimat {0}', '2024-05-01T{1:02}:{2:02}:{3:02}.5+00:00')",
                      i, i / 3600, i / 60 % 60, i % 60));
    sql("COMMIT");
  }

  void activity_entries(int n, const std::string& day = "2024-05-20") {
    sql("BEGIN");
    for (int i = 0; i < n; ++i)
      sql(fmt::format("INSERT INTO activity_log (id, event_type, message, created_at) VALUES ('e{0:04}', "
                      "'delivery_sent', 'Mesaj {0}', '{1}T{2:02}:{3:02}:00+00:00')",
                      i, day, i / 60 % 24, i % 60));
    sql("COMMIT");
  }

  void setting(const std::string& key, const std::string& value) {
    sql(fmt::format("INSERT OR REPLACE INTO settings (key, value) VALUES ('{}', '{}')", key, value));
  }

  // The invocation arguments of an export.
  static std::string export_args(std::string_view type, const std::filesystem::path& dest) {
    return Json{{"reportType", type}, {"destPath", dest.string()}}.dump();
  }

  std::filesystem::path downloads_reports() const { return dir.path / "Downloads" / "Velmora Raporlar"; }

  // VELMORA_KEEP_REPORTS=<folder> keeps the written files there, to look at them.
  void TearDown() override {
    const char* keep = std::getenv("VELMORA_KEEP_REPORTS");
    if (!keep) return;
    std::error_code ec;
    std::filesystem::copy(dir.path, keep, std::filesystem::copy_options::recursive |
                                              std::filesystem::copy_options::overwrite_existing, ec);
  }
};

// The workbook as read_xlsx.py prints it.
inline Json read_xlsx(const std::filesystem::path& file) {
  const std::string out = test::run_command(
      fmt::format("/usr/bin/python3 {} {} 2>&1", test::shell_quoted(std::filesystem::path(VELMORA_TEST_DIR) / "reports" /
                                                           "read_xlsx.py"),
                  test::shell_quoted(file)));
  auto parsed = Json::parse(out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << out;
  return parsed;
}

inline std::string pdf_tool(const std::string& command, const std::filesystem::path& file,
                            const std::string& after = "") {
  return test::run_command(fmt::format("{} {} {} 2>&1", command, test::shell_quoted(file), after));
}

// pdftotext's layout text of a PDF with every run of blanks as one blank.
inline std::string text_of(const std::filesystem::path& file) {
  return std::regex_replace(pdf_tool("pdftotext -layout", file, "-"), std::regex("[ ]+"), " ");
}

}  // namespace velmora::reports::testing
