// The reports' labels, sizes, timestamps, period filter and text helpers, with the
// documented examples as tables, also under the Turkish locale.
#include <gtest/gtest.h>

#include <clocale>

#include "reports/labels.hpp"
#include "reports/report_text.hpp"

namespace velmora::reports {
namespace {

using namespace std::chrono;
using records::ActivityEntry;
using records::Delivery;
using records::Wedding;

// Runs the body in the C locale and, when it exists here, in tr_TR.UTF-8.
template <class Body>
void in_both_locales(Body body) {
  // The first pass uses the locale the test program is already in, which is "C" unless something
  // changed it.
  body();
  // setlocale returns null and changes nothing when the locale is not installed, so the other
  // branch has nothing to undo.
  if (std::setlocale(LC_ALL, "tr_TR.UTF-8")) {
    SCOPED_TRACE("tr_TR.UTF-8");
    body();
    // Later tests share the process and expect the C locale. A failed ASSERT inside the body
    // leaves only the body, so this line is still reached.
    std::setlocale(LC_ALL, "C");
  } else {
    GTEST_LOG_(INFO) << "tr_TR.UTF-8 is not available; the Turkish-locale pass is skipped";
  }
}

// Keys match by their exact bytes: "Email" and " sent" are not "email" and "sent". An unknown key,
// the empty one included, comes back unchanged, so a new kind shows its raw name instead of a
// blank.
TEST(ReportLabels, TablesMatchExactlyAndPassOtherTextsThrough) {
  EXPECT_EQ(channel_label("email"), "E-posta");
  EXPECT_EQ(channel_label("whatsapp"), "WhatsApp");
  EXPECT_EQ(channel_label("sms"), "sms");
  EXPECT_EQ(channel_label(""), "");
  EXPECT_EQ(channel_label("Email"), "Email");
  EXPECT_EQ(audit_action_label("delivery.download"), "Müşteri indirdi");
  EXPECT_EQ(audit_action_label("wedding.archive"), "wedding.archive");
  EXPECT_EQ(activity_event_label("delivery_downloaded"), "İndirildi");
  EXPECT_EQ(activity_event_label("delivery.sent"), "delivery.sent");
  EXPECT_EQ(wedding_status_label("indexed"), "İndekslendi");
  EXPECT_EQ(wedding_status_label(" sent"), " sent");
  EXPECT_EQ(actor_label("photographer"), "Fotoğrafçı");
  EXPECT_EQ(actor_label("system"), "system");
}

// The delivery label and the email state are worked out from the same three fields, so each case
// sets those once and checks both results.
TEST(ReportLabels, DeliveryStatusAndEmailStateReadTheEmailFields) {
  struct Case {
    std::string status;
    std::optional<std::string> error, sent_at;
    std::string_view label, email;
  };
  // The order of the rules shows in the "sent" rows: a send time wins over an error, an error
  // without a send time changes both texts, and an empty error counts as none. For "failed" the
  // email state depends on the error alone, and the other statuses give a dash.
  const Case cases[] = {
      {"sent", "", std::nullopt, "Gönderildi", "Bekliyor"},
      {"sent", "SMTP hatası", std::nullopt, "ZIP hazır \u00b7 e-posta bekliyor", "Başarısız"},
      {"sent", "SMTP hatası", "2025-01-01T00:00:00+00:00", "Gönderildi", "Gönderildi"},
      {"sent", std::nullopt, std::nullopt, "Gönderildi", "Bekliyor"},
      {"failed", "x", std::nullopt, "Başarısız", "Başarısız"},
      {"failed", std::nullopt, std::nullopt, "Başarısız", "\u2014"},
      {"processing", std::nullopt, std::nullopt, "ZIP oluşturuluyor", "\u2014"},
      {"queued", std::nullopt, std::nullopt, "Kuyrukta", "\u2014"},
      {"Sent", std::nullopt, std::nullopt, "Sent", "\u2014"},
      {"", std::nullopt, std::nullopt, "", "\u2014"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, so no error or send time carries over from the one before.
    Delivery d;
    d.status = c.status;
    d.email_error = c.error;
    d.email_sent_at = c.sent_at;
    EXPECT_EQ(delivery_status_label(d), c.label) << c.status;
    EXPECT_EQ(email_state_label(d), c.email) << c.status;
  }
}

TEST(ReportLabels, SizesUseOneDecimalWithAPointInEveryLocale) {
  in_both_locales([] {
    // The unit is chosen before rounding: 1,048,575 bytes are still under 1 MB and show as 1024.0
    // KB. Exact halves go to the even digit, so 1280 / 1024 = 1.25 gives 1.2 and 1792 / 1024 =
    // 1.75 gives 1.8. GB is the largest unit, and zero or less gives a dash.
    const std::pair<std::int64_t, std::string_view> cases[] = {
        {0, "\u2014"},
        {-5, "\u2014"},
        {1, "1 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1280, "1.2 KB"},
        {1536, "1.5 KB"},
        {1792, "1.8 KB"},
        {1'048'575, "1024.0 KB"},
        {1'048'576, "1.0 MB"},
        {123'456'789, "117.7 MB"},
        {1'073'741'823, "1024.0 MB"},
        {1'073'741'824, "1.0 GB"},
        {5LL << 40, "5120.0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
  });
}

TEST(ReportLabels, TimestampsKeepTheirOwnOffset) {
  // The clock time is shown as written, with no change of zone: 21:30+03:00 stays 21:30. Seconds
  // are cut and not rounded, so 18:30:59 gives 18:30. Outer blanks are dropped and a small t is
  // accepted, but a space between date and time, or 30 February, makes the text unreadable and it
  // is returned as it came. Missing or blank text gives a dash.
  const std::pair<std::optional<std::string>, std::string_view> cases[] = {
      {std::nullopt, "\u2014"},
      {"", "\u2014"},
      {"   ", "\u2014"},
      {"dün", "dün"},
      {"  2025-06-01T18:30:59Z \n", "01.06.2025 18:30"},
      {"2025-06-01T18:30:45.120+00:00", "01.06.2025 18:30"},
      {"2025-06-01T21:30:00+03:00", "01.06.2025 21:30"},
      {"2025-06-01t07:05:00-04:30", "01.06.2025 07:05"},
      {"2025-06-01 18:30:00", "2025-06-01 18:30:00"},
      {"2025-02-30T10:00:00Z", "2025-02-30T10:00:00Z"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(format_timestamp(text), shown) << text.value_or("(none)");
}

TEST(ReportLabels, PeriodFilterKeepsUnreadableDatesAndTheStartDay) {
  // The start day itself belongs to the period, so of the readable dates below only 2025-01-14
  // drops out.
  const year_month_day start = 2025y / 1 / 15;
  std::vector<Wedding> weddings(5);
  const char* dates[] = {"2025-01-15", "2030-01-01", "2025-01-14", "15.01.2025", ""};
  for (int i = 0; i < 5; ++i) weddings[i].date = dates[i];
  std::vector<std::string> kept;
  for (const Wedding& w : filter_rows_in_period(weddings, start)) kept.push_back(w.date);
  // The rows keep their order. "15.01.2025" and "" cannot be compared with the start and stay in,
  // so a report does not silently lose rows with odd dates.
  EXPECT_EQ(kept, (std::vector<std::string>{"2025-01-15", "2030-01-01", "15.01.2025", ""}));

  std::vector<Delivery> deliveries(3);
  // One second before midnight is outside and midnight itself is inside: the day part of the
  // timestamp decides.
  deliveries[0].created_at = "2025-01-14T23:59:59+00:00";
  deliveries[1].created_at = "2025-01-15T00:00:00+00:00";
  // Read leniently this would be 5 January and fall before the start; it stays because it is not
  // in the full form.
  deliveries[2].created_at = "2025-1-5";
  const auto period = filter_rows_in_period(deliveries, start);
  ASSERT_EQ(period.size(), 2u);
  EXPECT_EQ(period[0].created_at, "2025-01-15T00:00:00+00:00");
  EXPECT_EQ(period[1].created_at, "2025-1-5");

  // With a limit of 25 the first 25 matching rows are returned in the order given, ids 0 to 24.
  // Without one all 40 come back.
  std::vector<ActivityEntry> activity(40);
  for (int i = 0; i < 40; ++i) activity[i].id = std::to_string(i), activity[i].created_at = "2025-02-01T10:00:00+00:00";
  const auto first = filter_rows_in_period(activity, start, 25);
  ASSERT_EQ(first.size(), 25u);
  EXPECT_EQ(first.front().id, "0");
  EXPECT_EQ(first.back().id, "24");
  EXPECT_EQ(filter_rows_in_period(activity, start).size(), 40u);
}

TEST(ReportText, TruncateCountsCharactersNotBytes) {
  const std::string turkish34 = "ÇağrıŞükrüÖzgürİlkayĞülşenIşıkÜmit";  // 34 characters
  // The ellipsis counts towards the limit: 27 characters and the ellipsis make 28. A cut by bytes
  // would come earlier and could split a Turkish letter.
  const std::string cut = truncate_text(turkish34, 28);
  EXPECT_EQ(cut, "ÇağrıŞükrüÖzgürİlkayĞülşenI\u2026");
  EXPECT_EQ(truncate_text("Ağaç Köşkü İzm", 28), "Ağaç Köşkü İzm");
  // Text of exactly the limit stays whole; one character more costs two, as the ellipsis takes a
  // place as well.
  EXPECT_EQ(truncate_text("abcde", 5), "abcde");
  EXPECT_EQ(truncate_text("abcdef", 5), "abcd\u2026");
  // A limit of 0 has no room even for the ellipsis.
  EXPECT_EQ(truncate_text("abc", 0), "");
  EXPECT_EQ(truncate_text("", 0), "");
}

TEST(ReportText, DayFirstDatesAndCoupleNames) {
  EXPECT_EQ(format_date_dmy("2026-03-07"), "07.03.2026");
  // Only a complete, existing date in year-month-day form is turned round. A text with a time, or
  // a day missing from the calendar, comes back unchanged.
  for (const char* unchanged : {"07.03.2026", "2026-03-07T10:00:00Z", "", "2026-02-30"})
    EXPECT_EQ(format_date_dmy(unchanged), unchanged);

  Wedding w;
  // The venue stands in only while both names are missing, and a single name is shown without the
  // "&".
  w.venue = "Ağaç Köşkü İzmir";
  EXPECT_EQ(couple_text(w), "Ağaç Köşkü İzmir");
  w.groom_name = "Çağrı Öztürk";
  EXPECT_EQ(couple_text(w), "Çağrı Öztürk");
  w.bride_name = "Gülşen Işık";
  EXPECT_EQ(couple_text(w), "Gülşen Işık & Çağrı Öztürk");
  // An empty name is not a missing one: it is still joined with the "&", and below, alone, it
  // gives an empty text and not the venue.
  w.bride_name = "";
  EXPECT_EQ(couple_text(w), " & Çağrı Öztürk");
  w.groom_name.reset();
  EXPECT_EQ(couple_text(w), "");
}

TEST(ReportText, PeriodStartGoesBackWholeMonthsOnTheLocalDate) {
  struct Case {
    year_month_day today;
    std::uint32_t months;
    year_month_day start;
  };
  // A day the target month lacks becomes its last day: 31 March less one month is 28 February, or
  // 29 in the leap year 2024. Going back past January lowers the year, and 0 months gives today.
  const Case cases[] = {
      {2025y / 3 / 31, 1, 2025y / 2 / 28}, {2024y / 3 / 31, 1, 2024y / 2 / 29}, {2026y / 1 / 15, 3, 2025y / 10 / 15},
      {2026y / 12 / 14, 24, 2024y / 12 / 14}, {2026y / 12 / 14, 0, 2026y / 12 / 14},
  };
  for (const Case& c : cases) {
    // 22:30 UTC of the day before is already `today` three hours east of UTC.
    const TestClock clock(TimePoint(sys_days(c.today) - hours(1) - minutes(30)), hours(3));
    // It is 01:30 local time. With the UTC date, 15 January less three months would start on 14
    // October and not on the 15th.
    EXPECT_EQ(local_today(clock), c.today);
    EXPECT_EQ(period_start_date(c.months, clock), c.start) << format_dmy(c.today) << " " << c.months;
  }
}

}  // namespace
}  // namespace velmora::reports

#include "reports/report_folder.hpp"

namespace velmora::reports {
namespace {

TEST(ReportFolder, DownloadsFirstThenTheDataFolderNeverTheCurrentOne) {
  platform::KnownFolders known;
  known.home = "/home/gul";
  known.downloads = "/home/gul/İndirilenler";
  const auto folders = report_folders(known, "/veri");
  ASSERT_EQ(folders.size(), 6u);
  // The Downloads folder the system reports comes before the plain one under the home folder, and
  // both carry the same first choice of name.
  EXPECT_EQ(folders[0], "/home/gul/İndirilenler/Velmora Raporlar");
  EXPECT_EQ(folders[3], "/home/gul/Downloads/Velmora Raporlar");
  EXPECT_EQ(folders[5], "/home/gul/Downloads/Brisovandel-Raporlar");

  known = {};
  // With neither folder known, only the data folder is offered. An empty home must not turn into
  // the relative path "Downloads/...", which would depend on the current folder.
  EXPECT_EQ(report_folders(known, "/veri"), std::vector<std::filesystem::path>{"/veri/Velmora Raporlar"});
  const std::string scratch = (std::filesystem::temp_directory_path() / "velmora-report-folder-XXXXXX").string();
  // mkdtemp writes the name it made over the X characters, so it needs a buffer it may change.
  std::string pattern = scratch;
  const std::filesystem::path data = ::mkdtemp(pattern.data());
  auto made = ensure_reports_dir(known, data);
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(*made, data / "Velmora Raporlar");
  EXPECT_TRUE(std::filesystem::is_directory(*made));
  EXPECT_TRUE(ensure_reports_dir(known, data));  // an existing folder is no failure
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace velmora::reports
