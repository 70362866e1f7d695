// The studio period reports (PDF and Excel) as the assistant gets them, in the reports
// folder of a temporary home.
#include <clocale>
#include <regex>

#include "ai/report_opener.hpp"
#include "ai/tools.hpp"
#include "commands/assistant_commands.hpp"
#include "report_fixture.hpp"
#include "reports/pdf_frame.hpp"
#include "reports/studio_report.hpp"
#include "tunnel/tunnel_state.hpp"

namespace velmora::reports::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Builds the studio's period reports over a seeded database and checks the returned counts, then
// the written file: a PDF through its extracted text, a workbook through its cells as JSON. The
// clock stands at 15:30 UTC, 18:30 local time, unless a test sets it again, so file names, dates
// and period starts are known beforehand. Rows and settings go in before the builder runs, since
// the expected figures come from them. The later tests cover the title texts without a file, the
// tunnel's state, a report folder that cannot be made, and the way from the assistant's tools to
// its opener.
class StudioReport : public ReportTest {
 protected:
  // 18:30 on 31 March 2025, three hours east of UTC.
  StudioReport() { clock.set(TimePoint(sys_days(2025y / 3 / 31)) + hours(15) + minutes(30)); }
};

TEST_F(StudioReport, PdfOfAnEmptyMonthNamesTheStudioAndSaysEverySectionIsEmpty) {
  // A name made of blanks counts as no name, so the page header and the PDF's title fall back to
  // "Velmora Stüdyosu".
  setting("photographer_name", "   ");
  // Zero months is raised to one. A month back from 31 March would be 31 February, which does not
  // exist, so the period starts on 28.02.2025.
  auto report = build_studio_report_pdf(state, 0, clock);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->path, downloads_reports() / "velmora-rapor-2025-03-31-1830.pdf");
  EXPECT_EQ(report->months, 1u);
  EXPECT_EQ(report->wedding_count, 0u);
  EXPECT_EQ(report->delivery_count, 0u);
  const std::string info = pdf_tool("pdfinfo", report->path);
  EXPECT_NE(info.find("Velmora Stüdyosu - Stüdyo Raporu"), std::string::npos) << info;
  EXPECT_NE(info.find("595.276 x 841.89 pts (A4)"), std::string::npos) << info;
  EXPECT_NE(pdf_tool("qpdf --check", report->path).find("No syntax or stream encoding errors found"), std::string::npos);
  const std::string text = text_of(report->path);
  for (const char* shown :
       {"Velmora Velmora Stüdyosu | 31.03.2025 | s.1", "Stüdyo Performans Raporu", "Dönem: 28.02.2025 - 31.03.2025",
        "Kapsam: Son 1 ay | Oluşturulma: 31.03.2025", "01 Genel Özet", "Müşteri linki Kapalı",
        "Toplam depolama 0.00 GB", "Dönemdeki düğün 0 hazır / 0 teslim / 0 bekleyen",
        "Bu dönemde düğün kaydı bulunmuyor.", "Bu dönemde teslimat kaydı yok.", "Bu dönemde aktivite kaydı yok."})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;

  // A second report of the same minute keeps the first.
  auto second = build_studio_report_pdf(state, 0, clock);
  ASSERT_TRUE(second) << second.error().message;
  // The name goes no finer than the minute, so the second file is told apart by a number before
  // the extension.
  EXPECT_EQ(second->path, downloads_reports() / "velmora-rapor-2025-03-31-1830-2.pdf");
  EXPECT_TRUE(fs::exists(report->path));
}

TEST_F(StudioReport, PdfCutsTheDeliveriesAt35AndCountsEveryOne) {
  setting("photographer_name", "Işık Fotoğrafçılık");
  wedding("w1", "2025-03-01", "Ağaç Köşkü İzmir", "Gülşen Işık", "Çağrı Öztürk", "ready", 4);
  wedding("w2", "2025-02-27", "Önceki Ay", nullptr, nullptr, "delivered");  // a day before the start
  wedding("w3", "15.01.2025", "Tarihsiz", nullptr, nullptr, "indexed");
  wedding("w4", "2026-05-01", "Gelecek", nullptr, "Umut", "delivered", 1);
  deliveries("w1", 40, "2025-03-10");
  deliveries("w2", 5, "2025-02-01");
  activity_entries(30, "2025-03-20");
  auto report = build_studio_report_pdf(state, 1, clock);
  ASSERT_TRUE(report) << report.error().message;
  // These are w1, w3 and w4. w3 stays in although its date is written day first, and w4 although
  // it lies more than a year ahead. In the summary w1 is the ready one and w4 the delivered one,
  // while w3 is indexed and falls under none of the three figures.
  EXPECT_EQ(report->wedding_count, 3u);
  // The five deliveries of w2 are dated 1 February, before the start, so 40 of the 45 rows count.
  EXPECT_EQ(report->delivery_count, 40u);
  const std::string text = text_of(report->path);
  for (const char* shown : {"Ağaç Köşkü İzmir 01.03.2025 Gülşen Işık & Çağrı 4 Hazır", "Dönemdeki düğün 1 hazır / 1 teslim / 0 bekleyen",
                            "Dönemdeki teslimat 40 gönderildi / 40 kayıt",
                            "+ 5 teslimat daha (tam liste: Raporlar > Excel).", "Velmora Işık Fotoğrafçılık | 31.03.2025 | s.2",
                            "Gelecek 01.05.2026 Umut 1 Teslim Edildi", "Tarihsiz 15.01.2025 Tarihsiz 0 İndekslendi"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  EXPECT_EQ(text.find("Önceki Ay"), std::string::npos);
  // 35 rows of the first wedding's deliveries, 25 of the activity.
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    // The search resumes one character past the last hit; resuming at the hit itself would find it
    // again without end.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The 40 deliveries lie one second apart from 10:00:00 and share size (1536 bytes, shown as 1.5
  // KB) and download count, so their lines read the same. The number of matches is therefore the
  // number of rows printed.
  EXPECT_EQ(count("Gülşen Işık & Çağrı Ö\u2026 10.03.2025 10:00 Gönderildi 1.5 KB 2"), 35u) << text;
  // The pattern needs a name of its own: the iterator keeps a pointer to it and does not accept a
  // temporary.
  const std::regex message("Mesaj [0-9]+");
  EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), message), std::sregex_iterator()), 25);
  // The 30 entries are a minute apart and number 29 is the newest. With 25 rows the list runs from
  // 29 down to 5, and 4 is the first one left out.
  EXPECT_NE(text.find("Mesaj 29"), std::string::npos);
  EXPECT_EQ(text.find("Mesaj 4\n"), std::string::npos);
}

TEST_F(StudioReport, WorkbookSpeaksThePhotoWorkspaceAndHoldsEveryDelivery) {
  // 18:30 on 1 June 2025 local time.
  clock.set(TimePoint(sys_days(2025y / 6 / 1)) + hours(15) + minutes(30));
  // This preset changes the wording from "düğün" to "çekim" in the sheet names, headings and
  // summary labels checked below.
  setting("workspace_preset", "photo");
  wedding("w1", "2025-05-01", "Stüdyo Moda", "Ece", nullptr, "ready", 3);
  wedding("w2", "2023-07-01", "Eski Çekim", nullptr, nullptr, "pending");
  deliveries("w1", 250, "2025-05-10");
  activity_entries(3, "2025-05-20");
  // Built under the Turkish locale (when it exists here): the figures keep their point.
  const bool turkish = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
  auto report = build_studio_report_excel(state, 30, clock);
  // The locale belongs to the whole process, so it is put back before the first assertion; a
  // failing ASSERT returns at once and would leave Turkish number rules to the tests that follow.
  std::setlocale(LC_ALL, "C");
  if (!turkish) GTEST_LOG_(INFO) << "tr_TR.UTF-8 is not available; the report was built in the C locale";
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->path, downloads_reports() / "velmora-rapor-2025-06-01-1830.xlsx");
  // The 30 months asked for are cut to 24. The period then reaches back to June 2023, which is why
  // w2 of July 2023 counts.
  EXPECT_EQ(report->months, 24u);
  EXPECT_EQ(report->wedding_count, 2u);
  EXPECT_EQ(report->delivery_count, 250u);
  const Json book = read_xlsx(report->path);
  // Fatal on purpose, as the sheets are taken by index from here on.
  ASSERT_EQ(book.size(), 4u);
  std::vector<std::string> names;
  for (const Json& sheet : book) names.push_back(sheet["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Özet", "Çekimler", "Teslimatlar", "Aktivite"}));
  const Json& summary = book[0]["cells"];
  // The summary's figures are compared as text. For B8, the three photos have 4,000,000, 4,000,001
  // and 4,000,002 bytes, together 12,000,003, which gives 0.01 in GB with two decimals.
  const std::pair<const char*, const char*> rows[] = {
      {"A1", "Velmora Stüdyo Raporu"}, {"A2", "Dönem: son 24 ay"}, {"A3", "Oluşturulma: 01.06.2025"},
      {"A6", "Teslime hazır çekim"},   {"B6", "1"},                {"B8", "0.01"},
      {"B9", "Kapalı"},                {"A10", "Dönemdeki çekim"}, {"B10", "1 hazır / 0 teslim / 1 bekleyen"},
      {"B11", "250 gönderildi / 250 kayıt"}, {"A12", "Toplam fotoğraf (dönem)"}, {"B12", "3"},
  };
  for (const auto& [ref, value] : rows) EXPECT_EQ(summary[ref]["v"], value) << ref;
  EXPECT_TRUE(summary["A1"]["bold"].get<bool>());
  EXPECT_FALSE(summary["A2"]["bold"].get<bool>());
  EXPECT_TRUE(summary["A5"]["bold"].get<bool>());
  EXPECT_EQ(summary["B5"]["t"], "s");
  EXPECT_DOUBLE_EQ(book[0]["widths"]["A"].get<double>(), 28.7109375);
  const Json& shoots = book[1]["cells"];
  EXPECT_EQ(shoots["C2"]["v"], "Ece");
  // The photo count is a number in this sheet, whereas the summary holds its total as the text
  // "3".
  EXPECT_EQ(shoots["F2"]["v"], 3);
  // One heading row and 250 deliveries: the workbook has no cut at 35 as the PDF has.
  EXPECT_EQ(book[2]["max_row"], 251);
  EXPECT_EQ(book[2]["cells"]["A1"]["v"], "Çekim");
  EXPECT_EQ(book[3]["cells"]["C1"]["v"], "Çekim");
  EXPECT_TRUE(book[3]["cells"]["D2"]["wrap"].get<bool>());
  EXPECT_GE(book[3]["widths"]["D"].get<double>(), 48.71);
}

// pdftotext squeezes runs of blanks; the texts as they are built.
TEST_F(StudioReport, TitleLinesKeepTheirDoubleBlanks) {
  // Gathering the period writes no file, so the lines can be compared exactly, blanks included.
  auto period = gather_studio_period(state, 0, clock);
  ASSERT_TRUE(period) << period.error().message;
  EXPECT_EQ(period->period_line(), "Dönem: 28.02.2025  -  31.03.2025");
  EXPECT_EQ(period->scope_line(), "Kapsam: Son 1 ay  |  Oluşturulma: 31.03.2025");
  EXPECT_EQ(pdf::title_block_info("14.12.2026", 0), "Oluşturulma: 14.12.2026  |  0 kayıt");
  EXPECT_EQ(pdf::page_header_info("Velmora Stüdyosu", "31.03.2025", 12), "Velmora Stüdyosu  |  31.03.2025  |  s.12");
}

TEST_F(StudioReport, AReadyTunnelMakesTheCustomerLinkActive) {
  // The reports built above without setting a tunnel show "Kapalı" in this cell; here the state
  // gets a tunnel that is both running and ready before the build.
  state.tunnel = std::make_shared<tunnel::TunnelState>();
  state.tunnel->update([](records::TunnelStatus& status) {
    status.running = true;
    status.ready = true;
  });
  auto report = build_studio_report_excel(state, 4, clock);
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(read_xlsx(report->path)[0]["cells"]["B9"]["v"], "Aktif");
}

TEST_F(StudioReport, AReportFolderThatCannotBeMadeEndsTheReport) {
  { std::ofstream(dir.path / "Downloads") << "bir dosya, klasör değil"; }
  // A plain file now holds the name Downloads, so no folder can be created beneath it and the
  // builder returns an error in place of a report.
  auto report = build_studio_report_excel(state, 4, clock);
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().message, "Klasör bulunamadı");
}

// The assistant's report tools write through these builders; the path in their marker
// opens through the assistant's opener.
TEST_F(StudioReport, TheAssistantsToolsWriteReportsItsOpenerOpens) {
  wedding("w1", "2025-03-01", "Ağaç Köşkü İzmir", "Gülşen Işık", "Çağrı Öztürk", "ready", 2);
  deliveries("w1", 3, "2025-03-10");
  // The tools get the test's clock through these services, which makes the file names below
  // predictable.
  const ai::AssistantServices services = commands::assistant_services(clock);
  platform::RecordingOpener opener;
  for (const auto& [tool, kind, file] :
       {std::tuple{"generate_studio_report_pdf", "PDF", "velmora-rapor-2025-03-31-1830.pdf"},
        std::tuple{"generate_studio_report_excel", "EXCEL", "velmora-rapor-2025-03-31-1830.xlsx"}}) {
    auto answer = ai::execute_assistant_tool(state, {tool, R"({"months":3})"}, services);
    ASSERT_TRUE(answer) << answer.error().message;
    const fs::path path = downloads_reports() / file;
    // The marker has to be the very end of the answer, and the path in it is the one handed to the
    // opener next.
    EXPECT_TRUE(answer->ends_with(fmt::format("Dönem: son 3 ay\nDüğün: 1 | Teslimat: 3\n[[{}:{}]]", kind, path.string())))
        << *answer;
    // The known folders are read while the fixture's HOME is in force, so the report's folder lies
    // under the temporary home.
    auto opened = ai::open_report_file(path.string(), platform::read_known_folders(), data_dir, opener);
    EXPECT_TRUE(opened && opened->opened) << (opened ? "" : opened.error().message);
  }
  EXPECT_EQ(opener.calls().size(), 2u);
}

}  // namespace
}  // namespace velmora::reports::testing
