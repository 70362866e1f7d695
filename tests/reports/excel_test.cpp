// The Excel exports through the command, read back with openpyxl.
#include <signal.h>
#include <sys/resource.h>

#include <clocale>

#include "report_fixture.hpp"
#include "reports/xlsx_book.hpp"

namespace velmora::reports::testing {
namespace {

namespace fs = std::filesystem;

using ReportExcelExport = ReportTest;

// Lets file writes of this process fail beyond `bytes` (as a full disk would) until the
// end of the scope.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit drops, because its default action would end the whole test
  // process. With it ignored, a write past the limit fails with EFBIG, which the save can report.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // The limit starts as a copy of the old one and only its soft value is lowered. The hard value
    // stays, so the destructor may raise the soft one again without privileges.
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Runs on every way out of the scope, so later exports in this process can write files of the
  // earlier size again.
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

// The log holds 6,001 rows: a00000 to a05999 and the row 'z' added below. The sheet keeps the
// newest 5,000 under one header row, so its last row is 5001.
TEST_F(ReportExcelExport, AuditSheetKeepsTheNewest5000WithBoldHeaderAndWrappedDetails) {
  audit_entries(6000);
  // The year 2099 makes this the newest row, so it lands in row 2 and pushes a05999 to row 3. It
  // sets no wedding and no source id, and its action has no label, which the checks on row 2 rely
  // on.
  sql("INSERT INTO audit_log (id, actor, action, details, created_at) VALUES ('z', 'system', 'wedding.archive', "
      "'Arşiv', '2099-01-01T00:00:00.123456+03:00')");
  const fs::path dest = dir.path / "kvkk.xlsx";
  EXPECT_EQ(resolved("export_report_excel", export_args("audit", dest)),
            Json({{"path", dest.string()}, {"rowCount", 5000}}).dump());
  const Json book = read_xlsx(dest);
  ASSERT_EQ(book.size(), 1u);
  const Json& sheet = book[0];
  EXPECT_EQ(sheet["name"], "KVKK Denetim");
  EXPECT_EQ(sheet["max_row"], 5001);
  const Json& cells = sheet["cells"];
  const char* titles[] = {"ID", "Kim", "İşlem", "Düğün", "Düğün ID", "Kaynak ID", "Detay", "Tarih"};
  for (int i = 0; i < 8; ++i) {
    // Steps through A1 to H1, one reference for each of the eight titles.
    const std::string ref = fmt::format("{}1", char('A' + i));
    EXPECT_EQ(cells[ref]["v"], titles[i]);
    EXPECT_TRUE(cells[ref]["bold"].get<bool>()) << ref;
  }
  EXPECT_EQ(cells["A2"]["v"], "z");
  EXPECT_EQ(cells["B2"]["v"], "system");
  EXPECT_EQ(cells["C2"]["v"], "wedding.archive");
  // A missing value leaves the cell out altogether; an empty string in it would still show up as a
  // cell here.
  EXPECT_FALSE(cells.contains("D2"));
  EXPECT_FALSE(cells.contains("F2"));
  EXPECT_TRUE(cells["G2"]["wrap"].get<bool>());
  EXPECT_FALSE(cells["B2"]["bold"].get<bool>());
  // The audit sheet keeps the stored timestamp as it is, with its fraction and offset, unlike the
  // deliveries sheet, which shows a day-first time.
  EXPECT_EQ(cells["H2"]["v"], "2099-01-01T00:00:00.123456+03:00");
  EXPECT_EQ(cells["B3"]["v"], "Fotoğrafçı");
  EXPECT_EQ(cells["C3"]["v"], "Teslimat gönderildi");
  EXPECT_EQ(cells["A3"]["v"], "a05999");
  // A width of 48 reads back as 48.7109375 (see the auto-fit test below), so this bound takes 48
  // or anything wider.
  EXPECT_GE(sheet["widths"]["G"].get<double>(), 48.71);
}

// Values that begin with =, +, - or @ look like formulas to a spreadsheet. They must arrive as
// strings, while the counts stay numbers.
TEST_F(ReportExcelExport, CustomerTextStaysTextNumbersStayNumbersInEveryLocale) {
  wedding("w1", "2026-06-20", "=1+1", "+905551112233", "-x", "delivered");
  // char(1) puts a real control character into the address, which XML 1.0 cannot hold as it is.
  sql("UPDATE weddings SET hall = '@x', phone_primary = '=HYPERLINK(\"http://x\")', "
      "email_primary = 'a' || char(1) || 'b' WHERE id = 'w1'");
  // The locale belongs to the whole process, so the export below runs under it. Turkish writes
  // decimals with a comma, which would spoil the numbers in the workbook's XML. A null result
  // means that the locale is not installed and nothing changed.
  const bool turkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
  const fs::path dest = dir.path / "projeler.xlsx";
  EXPECT_EQ(resolved("export_report_excel", export_args("weddings", dest)),
            Json({{"path", dest.string()}, {"rowCount", 1}}).dump());
  // Set back before the file is read, so neither the checks nor later tests run in the Turkish
  // locale. The check above is an EXPECT, so a failure there still reaches this line.
  std::setlocale(LC_ALL, "C");
  if (!turkish) GTEST_LOG_(INFO) << "tr_TR.UTF-8 is not available; the export ran in the C locale";
  const Json book = read_xlsx(dest);
  const Json& sheet = book[0];
  EXPECT_EQ(sheet["name"], "Düğünler");
  const Json& cells = sheet["cells"];
  // openpyxl gives a formula the type "f" and text the type "s", so this fails if "=1+1" was
  // stored as a formula. I2 is the phone number with the HYPERLINK text.
  for (const char* ref : {"D2", "E2", "F2", "G2", "I2"}) EXPECT_EQ(cells[ref]["t"], "s") << ref;
  EXPECT_EQ(cells["D2"]["v"], "=1+1");
  EXPECT_EQ(cells["E2"]["v"], "@x");
  EXPECT_EQ(cells["F2"]["v"], "+905551112233");
  EXPECT_EQ(cells["G2"]["v"], "-x");
  EXPECT_EQ(cells["H2"]["v"], "a_x0001_b");  // the format escapes control characters
  EXPECT_EQ(cells["J2"]["v"], "Teslim Edildi");
  for (const char* ref : {"K2", "L2", "M2", "N2"}) {
    EXPECT_EQ(cells[ref]["t"], "n") << ref;
    EXPECT_EQ(cells[ref]["v"], 0) << ref;
  }
  // Auto-fitted widths were written with a decimal point.
  EXPECT_GT(sheet["widths"]["N"].get<double>(), 10);
  // Looks at the raw XML as well, so the result does not depend on how openpyxl treats the escape.
  EXPECT_NE(test::run_command("unzip -p " + test::shell_quoted(dest) + " xl/sharedStrings.xml").find("a_x0001_b"),
            std::string::npos);
}

// 249 + 1 + 1 = 251 deliveries are stored and the newest 200 are kept, 201 rows with the header.
// By date the order is 'gone' (31 May), w2 (30 May), then those of w1 from row 4.
TEST_F(ReportExcelExport, DeliveriesSheetHasFixedWidthsAndTheNewest200) {
  wedding("w1", "2024-05-01", "Ağaç Köşkü İzmir", "Gülşen Işık", nullptr);
  wedding("w2", "2024-05-02", "Bahçe", nullptr, nullptr);
  deliveries("w1", 249);
  deliveries("w2", 1, "2024-05-30");
  sql("PRAGMA foreign_keys = OFF; INSERT INTO deliveries (id, wedding_id, channel, status, created_at, "
      "email_sent_at, email_error) VALUES ('gone', 'silinmis-dugun', 'whatsapp', 'failed', "
      "'2024-05-31T09:00:00+00:00', NULL, NULL); PRAGMA foreign_keys = ON;");
  const fs::path dest = dir.path / "teslimatlar";  // no extension: the path is used as given
  EXPECT_EQ(resolved("export_report_excel", export_args("deliveries", dest)),
            Json({{"path", dest.string()}, {"rowCount", 200}}).dump());
  fs::copy_file(dest, dir.path / "teslimatlar.xlsx");  // openpyxl reads only by the extension
  const Json sheet = read_xlsx(dir.path / "teslimatlar.xlsx")[0];
  EXPECT_EQ(sheet["name"], "Teslimatlar");
  EXPECT_EQ(sheet["max_row"], 201);
  const Json& cells = sheet["cells"];
  // The first column falls back step by step: the wedding's id when the wedding is gone, the venue
  // when it has no names (row 3), the one name when only one is set (row 4).
  EXPECT_EQ(cells["A2"]["v"], "silinmis-dugun");
  EXPECT_EQ(cells["B2"]["v"], "WhatsApp");
  EXPECT_EQ(cells["E2"]["v"], "\u2014");
  // A failed delivery without an email error has no email state to show, hence the dash. The sent
  // one in row 4 is still waiting for its email.
  EXPECT_EQ(cells["I2"]["v"], "\u2014");
  EXPECT_EQ(cells["H2"]["v"], "\u2014");
  EXPECT_EQ(cells["A3"]["v"], "Bahçe");
  EXPECT_EQ(cells["A4"]["v"], "Gülşen Işık");
  EXPECT_EQ(cells["C4"]["v"], "Gönderildi");
  EXPECT_EQ(cells["D4"]["t"], "n");
  EXPECT_EQ(cells["E4"]["v"], "1.5 KB");
  EXPECT_EQ(cells["G4"]["v"], "Hayır");
  EXPECT_EQ(cells["I4"]["v"], "Bekliyor");
  EXPECT_EQ(cells["J4"]["v"], "20.05.2024 10:04");
  // Widths of 30, 24 and 10 plus the fixed 0.7109375. They are compared exactly, so a column
  // widened to fit its text would fail.
  const std::pair<const char*, double> widths[] = {{"A", 30.7109375}, {"C", 24.7109375}, {"G", 10.7109375}};
  for (const auto& [col, width] : widths) EXPECT_DOUBLE_EQ(sheet["widths"][col].get<double>(), width) << col;
}

TEST_F(ReportExcelExport, RefusalsWriteNothingAndAFailedSaveKeepsTheOldFile) {
  // Report kinds are matched with their case, and an unknown one is refused before a file appears
  // at the path.
  EXPECT_EQ(rejected("export_report_excel", export_args("Weddings", dir.path / "x.xlsx")),
            "Bilinmeyen rapor türü: Weddings");
  EXPECT_FALSE(fs::exists(dir.path / "x.xlsx"));
  EXPECT_EQ(rejected("export_report_excel", export_args("audit", dir.path / "yok" / "x.xlsx")),
            "Excel dosyası kaydedilemedi: Klasör bulunamadı");

  // A folder of its own, so that the listing below can show that nothing but the target is left in
  // it.
  const fs::path folder = dir.path / "out";
  fs::create_directories(folder);
  const fs::path dest = folder / "aktivite.xlsx";
  { std::ofstream(dest) << "önceki rapor"; }
  activity_entries(3);
  // A text over the format's cell limit fails while the workbook is built.
  sql("UPDATE activity_log SET message = printf('%.40000c', 'x') WHERE id = 'e0001'");
  // printf repeats the x 40,000 times, more than the 32,767 a cell takes. The message comes
  // through without the prefix of a failed save, as the error arises before saving.
  EXPECT_EQ(rejected("export_report_excel", export_args("activity", dest)),
            "String exceeds Excel's limit of 32,767 characters.");
  EXPECT_EQ(read_file(dest), "önceki rapor");
  // A write that stops half way (the disk full) fails the save.
  sql("UPDATE activity_log SET message = 'kısa' WHERE id = 'e0001'");
  // Enough rows for a workbook larger than the 4,096 bytes allowed below.
  audit_entries(3000);
  {
    // Limited to this block, because the last export of the test must be able to write.
    FileSizeLimit limit(4096);
    // rfind from position 0 can match only at the start, so 0 means that the message begins with
    // this prefix.
    EXPECT_EQ(rejected("export_report_excel", export_args("audit", dest)).rfind("Excel dosyası kaydedilemedi: ", 0),
              0u);
  }
  EXPECT_EQ(read_file(dest), "önceki rapor");
  // A temporary file left by either failed export would show up here as a second name.
  EXPECT_EQ(listing(folder), std::vector<std::string>{"aktivite.xlsx"});

  // The same path takes a new report once the causes are gone, so a failure blocks no later save.
  EXPECT_EQ(resolved("export_report_excel", export_args("activity", dest)),
            Json({{"path", dest.string()}, {"rowCount", 3}}).dump());
  EXPECT_EQ(read_xlsx(dest)[0]["name"], "Aktivite");
}

TEST_F(ReportExcelExport, AnEmptyLogStillWritesItsHeader) {
  const fs::path dest = dir.path / "bos.xlsx";
  EXPECT_EQ(resolved("export_report_excel", export_args("activity", dest)),
            Json({{"path", dest.string()}, {"rowCount", 0}}).dump());
  const Json sheet = read_xlsx(dest)[0];
  EXPECT_EQ(sheet["max_row"], 1);
  EXPECT_EQ(sheet["cells"]["F1"]["v"], "Mesaj");
  // The message column keeps its minimum width even with no row to measure.
  EXPECT_GE(sheet["widths"]["F"].get<double>(), 48.71);
}

// Our auto-fit: a very long text stops at 1,790 pixels, a set width stops at 255
// characters (the library writes 300 as given), a column set wider than its cells keeps
// its width, one set narrower is widened.
TEST_F(ReportExcelExport, AutofitStopsAt1790PixelsAndKeepsWiderSetWidths) {
  const fs::path target = dir.path / "genislik.xlsx";
  auto book = Workbook::create(target);
  ASSERT_TRUE(book) << book.error().message;
  auto sheet = (*book)->add_worksheet("Genişlik");
  ASSERT_TRUE(sheet) << sheet.error().message;
  // The first star opens the result, the second follows the pointer in it.
  Worksheet& ws = **sheet;
  // At 7 pixels a character plus 5 of padding, 255 characters make 255 * 7 + 5 = 1,790 pixels, so
  // the cap on this text and the cap on a set width meet at the same value.
  ASSERT_TRUE(ws.write_text(0, 0, std::string(2'000, 'W')));
  ASSERT_TRUE(ws.set_width(1, 300));
  ASSERT_TRUE(ws.write_text(0, 1, "kısa"));
  ASSERT_TRUE(ws.set_width(2, 40));
  ASSERT_TRUE(ws.write_text(0, 2, "kısa"));
  ASSERT_TRUE(ws.set_width(3, 5));
  ASSERT_TRUE(ws.write_text(0, 3, "Gülşen Işık & Çağrı Öztürk"));
  // Comes after the writes, since the fit is measured from the cells already in the sheet.
  ws.autofit();
  // The workbook is moved into the save, so everything done through `ws` has to come before this.
  ASSERT_TRUE(save_workbook(std::move(*book)));
  const Json widths = read_xlsx(target)[0]["widths"];
  // The library's pixel rounding adds the same 0.71 to every width.
  const std::pair<const char*, double> expected[] = {
      {"A", 255.7109375}, {"B", 255.7109375}, {"C", 40.7109375}, {"D", 23.5703125}};
  for (const auto& [col, width] : expected) EXPECT_DOUBLE_EQ(widths[col].get<double>(), width) << col << widths;
}

}  // namespace
}  // namespace velmora::reports::testing
