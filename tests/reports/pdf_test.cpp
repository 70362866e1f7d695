// The PDF exports through the command and the document frame, checked with poppler and
// qpdf on the written files.
#include <regex>
#include <thread>

#include "report_fixture.hpp"
#include "reports/pdf_frame.hpp"
#include "reports/pdf_report.hpp"

namespace velmora::reports::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

class ReportPdfExport : public ReportTest {
 protected:
  // The title block prints the date of this clock, so a fixed moment lets the tests expect
  // 14.12.2026.
  ReportPdfExport() { clock.set(TimePoint(sys_days(2026y / 12 / 14)) + hours(9)); }
};

// Every document: valid, with only the two embedded DejaVu subsets.
void expect_sound_pdf(const fs::path& file, std::string_view title, bool landscape) {
  // The text is searched for because it also covers the stream data, beyond the syntax.
  EXPECT_NE(pdf_tool("qpdf --check", file).find("No syntax or stream encoding errors found"), std::string::npos);
  const std::string info = pdf_tool("pdfinfo", file);
  // pdfinfo pads its labels with a varying number of blanks. The title goes into the pattern
  // unescaped, so it must not hold characters special to a regular expression.
  EXPECT_TRUE(std::regex_search(info, std::regex(fmt::format("Title: +{}\n", title)))) << info;
  // A4 in points: 210 mm / 25.4 * 72 = 595.276 and 297 mm give 841.89. The order of the two tells
  // landscape from portrait.
  EXPECT_NE(info.find(landscape ? "841.89 x 595.276 pts (A4)" : "595.276 x 841.89 pts (A4)"), std::string::npos)
      << info;
  std::istringstream fonts(pdf_tool("pdffonts", file));
  std::string line;
  std::set<std::string> names;
  for (int n = 0; std::getline(fonts, line); ++n) {
    if (n < 2) continue;  // the heading lines
    std::istringstream fields(line);
    std::string name, type, type2, encoding, emb;
    fields >> name;
    // Cuts the subset tag off the name. Without a '+', find gives npos, npos + 1 wraps to 0 and
    // the whole name is kept.
    names.insert(name.substr(name.find('+') + 1));
    // A subset's tag is six letters before the '+', so the sign stands at index 6.
    EXPECT_EQ(name.find('+'), 6u) << line;       // a subset
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;  // embedded
  }
  // Comparing the whole set means that a third font, say a fallback for a missing letter, fails as
  // surely as a missing bold face.
  EXPECT_EQ(names, (std::set<std::string>{"DejaVuSans", "DejaVuSans-Bold"}));
}

TEST_F(ReportPdfExport, EmptyAuditLogShowsTheTitleBlockTheBoxAndTheNotice) {
  const fs::path dest = dir.path / "kvkk.pdf";
  // No rows is not an error: the export succeeds with a count of 0 and writes a full document.
  EXPECT_EQ(resolved("export_report_pdf", export_args("audit", dest)),
            Json({{"path", dest.string()}, {"rowCount", 0}}).dump());
  expect_sound_pdf(dest, "KVKK Denetim", true);
  const std::string text = text_of(dest);
  for (const char* shown : {"VELMORA", "KVKK Denetim", "Oluşturulma: 14.12.2026 | 0 kayıt", "Kayıt bulunmuyor.",
                            "Bu rapor Velmora uygulamasındaki yerel veritabanı kayıtlarından otomatik"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
}

TEST_F(ReportPdfExport, RegisterSpeaksTheWorkspaceWordsAndColoursTheStatus) {
  // The preset changes the words, not the data: the title becomes "İlan Listesi", and the wedding
  // column of the audit report further down is headed "İlan".
  setting("workspace_preset", "real_estate");
  wedding("w1", "2026-06-20", "Ağaç Köşkü İzmir", "Gülşen Işık", "Çağrı Öztürk", "ready", 3);
  wedding("w2", "2026-06-19", "Deniz Evi", nullptr, nullptr, "delivered");
  wedding("w3", "2026-06-18", "Kule", nullptr, nullptr, "archived");
  const fs::path dest = dir.path / "ilanlar.pdf";
  EXPECT_EQ(resolved("export_report_pdf", export_args("weddings", dest)),
            Json({{"path", dest.string()}, {"rowCount", 3}}).dump());
  expect_sound_pdf(dest, "İlan Listesi", true);
  const std::string text = text_of(dest);
  // A search text may run over several cells of a row, which also checks their order. The couple
  // is cut to 22 characters, 21 and the ellipsis. "archived" has no label and appears as stored.
  for (const char* shown : {"İlan Listesi", "Ağaç Köşkü İzmir", "20.06.2026", "Gülşen Işık & Çağrı Ö\u2026 w1@ornek.com Hazır 3",
                            "Teslim Edildi", "archived", "Mekan Tarih Çift E-posta Durum Foto"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  const fs::path qdf = dir.path / "qdf.pdf";
  // Page contents are normally compressed. The QDF form writes them out plainly, so the drawing
  // operators can be searched as text.
  test::run_command(fmt::format("qpdf --qdf --object-streams=disable {} {}", test::shell_quoted(dest),
                                test::shell_quoted(qdf)));
  const std::string content = read_file(qdf);
  // "rg" sets the fill colour from red, green and blue between 0 and 1; the first one is 28/255,
  // 118/255 and 76/255.
  for (const char* colour : {"0.109804 0.462745 0.298039 rg", "0.164706 0.360784 0.588235 rg",
                             "0.423529 0.423529 0.423529 rg"})
    EXPECT_NE(content.find(colour), std::string::npos) << colour;

  audit_entries(2);
  // Written to the path of the register on purpose of the check: a successful export replaces the
  // file there, so the text read next is the audit report's.
  EXPECT_EQ(resolved("export_report_pdf", export_args("audit", dest)),
            Json({{"path", dest.string()}, {"rowCount", 2}}).dump());
  const std::string audit = text_of(dest);
  EXPECT_NE(audit.find("Tarih Kim İşlem İlan Detay"), std::string::npos) << audit;
  // The row belongs to no wedding, so its column holds a dash.
  EXPECT_NE(audit.find("01.05.2024 00:00 Fotoğrafçı Teslimat gönderildi — Teslimat 0"), std::string::npos) << audit;
}

TEST_F(ReportPdfExport, DeliveriesShowTheCoupleOrTheIdOfAGoneWedding) {
  wedding("w1", "2024-05-01", "Bahçe", "Elif", "Can");
  deliveries("w1", 250);
  // The foreign key check is off for this insert, as no such wedding exists. Its date makes it the
  // newest of 251 deliveries, so it is among the 200 shown.
  sql("PRAGMA foreign_keys = OFF; INSERT INTO deliveries (id, wedding_id, channel, status, created_at) VALUES "
      "('gone', '0f8fad5b-d9cb-469f-a165-70867728950e', 'email', 'queued', '2024-06-01T09:00:00+00:00'); "
      "PRAGMA foreign_keys = ON;");
  const fs::path dest = dir.path / "teslimatlar.pdf";
  EXPECT_EQ(resolved("export_report_pdf", export_args("deliveries", dest)),
            Json({{"path", dest.string()}, {"rowCount", 200}}).dump());
  expect_sound_pdf(dest, "Teslimatlar", true);
  const std::string text = text_of(dest);
  // The id has 36 characters and is cut to 24: the first 23 and the ellipsis. The size was never
  // set and shows as a dash.
  EXPECT_NE(text.find("0f8fad5b-d9cb-469f-a165\u2026 E-posta Kuyrukta \u2014 0 01.06.2024 09:00"), std::string::npos)
      << text.substr(0, 2000);
  EXPECT_NE(text.find("Elif & Can E-posta Gönderildi 1.5 KB 2"), std::string::npos);
}

TEST_F(ReportPdfExport, ActivityLogCutsItsMessages) {
  wedding("w1", "2024-05-01", "Bahçe", "Elif", "Can");
  activity_entries(2);
  // One message of 60 characters on an entry with a wedding; the other entry keeps its short
  // message and has none.
  sql("UPDATE activity_log SET wedding_id = 'w1', message = printf('%.60c', 'x') WHERE id = 'e0001'");
  const fs::path dest = dir.path / "aktivite.pdf";
  EXPECT_EQ(resolved("export_report_pdf", export_args("activity", dest)),
            Json({{"path", dest.string()}, {"rowCount", 2}}).dump());
  expect_sound_pdf(dest, "Aktivite Günlüğü", true);
  const std::string text = text_of(dest);
  EXPECT_NE(text.find("Tarih Olay Düğün Mesaj"), std::string::npos) << text;
  EXPECT_NE(text.find("20.05.2024 00:00 Teslimat gönderildi \u2014 Mesaj 0"), std::string::npos) << text;
  // The message column takes 48 characters, so 47 of the 60 remain before the ellipsis.
  EXPECT_NE(text.find("Teslimat gönderildi Elif & Can " + std::string(47, 'x') + "\u2026"), std::string::npos) << text;
}

TEST_F(ReportPdfExport, RefusalsAndFailedSavesLeaveFilesAlone) {
  EXPECT_EQ(rejected("export_report_pdf", export_args("Audit", dir.path / "x.pdf")), "Bilinmeyen rapor türü: Audit");
  // The kind is not trimmed. The message repeats it as given, hence the two blanks in the expected
  // text.
  EXPECT_EQ(rejected("export_report_pdf", export_args(" audit", dir.path / "x.pdf")),
            "Bilinmeyen rapor türü:  audit");
  EXPECT_FALSE(fs::exists(dir.path / "x.pdf"));
  const fs::path missing = dir.path / "yok" / "x.pdf";
  // The missing folder is not created, and the message names the whole path.
  EXPECT_EQ(rejected("export_report_pdf", export_args("audit", missing)), "PDF kaydedilemedi: " + missing.string());

  // A folder standing at the path stays as it is.
  const fs::path folder = dir.path / "klasor.pdf";
  // The folder has something in it, so the check after the export can tell that it was neither
  // replaced nor emptied.
  fs::create_directories(folder / "icerik");
  EXPECT_EQ(rejected("export_report_pdf", export_args("audit", folder)), "PDF kaydedilemedi: " + folder.string());
  EXPECT_TRUE(fs::is_directory(folder / "icerik"));
  // A temporary file left beside the target would make this three.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 2);  // Velmora, klasor.pdf
}

TEST(ReportPdfFrame, TablesRefuseRowsOfTheWrongWidth) {
  auto doc = pdf::new_pdf_document("Deneme");
  ASSERT_TRUE(doc) << doc.error().message;
  const std::array<std::string_view, 2> headers{"A", "B"};
  // Two columns, but the second row has one cell. The table is refused as a whole, with an error
  // and no document.
  auto bad_row = pdf::pdf_table(*doc, headers, {1, 1}, {{"1", "2"}, {"3"}});
  ASSERT_FALSE(bad_row);
  EXPECT_NE(bad_row.error().message.find("tablo satırı"), std::string::npos) << bad_row.error().message;
  // Here two headers meet three widths. There are no rows, so the error can come only from the
  // header.
  auto bad_header = pdf::pdf_table(*doc, headers, {1, 1, 1}, {});
  ASSERT_FALSE(bad_header);
  EXPECT_NE(bad_header.error().message.find("tablo başlığı"), std::string::npos);
}

}  // namespace
}  // namespace velmora::reports::testing

namespace velmora::reports::testing {
namespace {

// Each document loads the fonts into new memory files; the descriptor numbers of one
// document are those of another face in the next one when a descriptor stays taken in
// between. The regular text must still come out regular.
TEST_F(ReportPdfExport, FontsOfEarlierDocumentsDoNotLeakIntoLaterOnes) {
  audit_entries(1);
  // Each descriptor stays open until the loop is over; closing it within the round would free its
  // number again and undo the shift.
  std::vector<int> held;
  for (int round = 0; round < 4; ++round) {
    const fs::path dest = dir.path / fmt::format("kvkk-{}.pdf", round);
    ASSERT_EQ(resolved("export_report_pdf", export_args("audit", dest)),
              Json({{"path", dest.string()}, {"rowCount", 1}}).dump());
    // The regular and the bold face must both be there in each round; a mix-up of the two would
    // change this set.
    expect_sound_pdf(dest, "KVKK Denetim", true);
    held.push_back(::dup(0));  // shifts the next document's descriptors by one
  }
  // Closed only after the last document is checked.
  for (int fd : held) ::close(fd);
}

// Two reports laid out at once (the export command and the assistant) keep their faces.
TEST_F(ReportPdfExport, TwoDocumentsAtOnceKeepTheirFaces) {
  audit_entries(300);
  std::vector<std::jthread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // The thread number is captured by value, so each thread keeps its own while the loop goes
        // on, and no two exports share a path. The database and the clock are shared by both.
        const fs::path dest = dir.path / fmt::format("kvkk-{}-{}.pdf", t, round);
        EXPECT_TRUE(export_pdf_report(*db, "audit", dest, clock));
      }
    });
  // Destroying a jthread joins it, so all six files are finished before the first one is checked.
  threads.clear();
  for (int t = 0; t < 2; ++t)
    for (int round = 0; round < 3; ++round)
      expect_sound_pdf(dir.path / fmt::format("kvkk-{}-{}.pdf", t, round), "KVKK Denetim", true);
}

}  // namespace
}  // namespace velmora::reports::testing
