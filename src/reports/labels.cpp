/*
 * Turns stored codes, byte counts and timestamps into the texts the reports show, and drops the
 * rows dated before a period. The code labels share one table search that falls back to the stored
 * text. Dates and times are read field by field by strict readers that answer nothing on a
 * mismatch, which `format_timestamp` meets by showing the trimmed original. The three period
 * filters differ in how they date a row and share one pass that compacts the vector in place.
 */
#include "reports/labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "core/utf8.hpp"

namespace velmora::reports {

namespace {

using namespace std::chrono;

struct Label {
  std::string_view stored;
  std::string_view label;
};

// Takes the table by reference to an array, so its length is deduced and a new row needs no count.
// The rows are tried in order and the first match wins.
template <std::size_t N>
std::string_view lookup(const Label (&table)[N], std::string_view value) {
  for (const Label& row : table)
    if (row.stored == value) return row.label;
  // This is the caller's own view, not a copy: for an unlisted value the label points into the
  // record it came from, so that record must outlive the label.
  return value;
}

constexpr Label kChannels[] = {{"whatsapp", "WhatsApp"}, {"email", "E-posta"}};

constexpr Label kAuditActions[] = {
    {"delivery.send", "Teslimat gönderildi"},
    {"reminder.sent", "Hatırlatma gönderildi"},
    {"delivery.download", "Müşteri indirdi"},
    {"wedding.create", "Düğün kaydı oluşturuldu"},
    {"wedding.update", "Düğün bilgileri güncellendi"},
    {"wedding.delete", "Düğün kaydı silindi"},
    {"contact.export", "İletişim bilgisi dışa aktarıldı"},
};

// These keys are spelled differently from the audit actions ("delivery_sent" here, "delivery.send"
// there), so the two tables cannot stand in for each other.
constexpr Label kActivityEvents[] = {
    {"delivery_sent", "Teslimat gönderildi"},
    {"reminder_sent", "Hatırlatma gönderildi"},
    {"link_refreshed", "Link yenilendi"},
    {"contact_json_saved", "contact.json kaydedildi"},
    {"delivery_downloaded", "İndirildi"},
};

constexpr Label kWeddingStatuses[] = {
    {"delivered", "Teslim Edildi"}, {"ready", "Hazır"}, {"indexed", "İndekslendi"}, {"pending", "Bekliyor"}};

// An empty text counts as absent, so an `email_error` of "" is not taken for a failure.
bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }

// Exactly `n` ASCII digits at `at`.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t n) {
  // Checked before any character is read, so callers may pass positions beyond the end of a short
  // text.
  if (at + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    // The callers ask for 2 or 4 digits, so the value stays at 9999 or below and cannot overflow.
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Seconds and offset are checked while reading but not kept, since the reports show neither.
struct WallTime {
  year_month_day date;
  int hour;
  int minute;
};

// An RFC 3339 date and time with its offset, keeping the fields as written.
std::optional<WallTime> read_rfc3339_wall_time(std::string_view t) {
  const auto date = read_iso_date(t.substr(0, std::min<std::size_t>(t.size(), 10)));
  // The length test comes before the indexing: with at least 19 characters, positions 10, 13 and
  // 16 exist.
  if (!date || t.size() < 19 || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') || t[13] != ':' ||
      t[16] != ':')
    return std::nullopt;
  const auto h = digits(t, 11, 2), mi = digits(t, 14, 2), s = digits(t, 17, 2);
  // Second 60 is accepted because RFC 3339 allows leap seconds.
  if (!h || !mi || !s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  std::size_t i = 19;
  if (i < t.size() && t[i] == '.') {
    const std::size_t first = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    // A point must be followed by at least one digit, so "12:00:00.Z" is refused.
    if (i == first) return std::nullopt;
  }
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    const auto oh = digits(t, i + 1, 2), om = digits(t, i + 4, 2);
    if (!oh || !om || i + 3 >= t.size() || t[i + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // The offset takes six characters, as in "+03:00". It is validated but not applied, so 12:30
    // at +03:00 stays 12:30.
    i += 6;
  } else {
    // A time without an offset does not read, so `format_timestamp` shows "2024-05-01 12:30:00"
    // just as stored.
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  return WallTime{*date, *h, *mi};
}

// The calendar day of a stored timestamp: its first 10 characters after trimming.
std::optional<year_month_day> timestamp_day(std::string_view created_at) {
  const std::string_view trimmed = trim_white_space(created_at);
  if (trimmed.size() < 10) return std::nullopt;
  return read_iso_date(trimmed.substr(0, 10));
}

// Compacts in place, with `kept` as the next free slot. With start day 10 and rows of days 12, 8
// and 11, day 12 stays in slot 0, day 8 is skipped, day 11 moves to slot 1 and the tail is erased.
template <class Row, class DateOf>
std::vector<Row> keep_in_period(std::vector<Row> rows, year_month_day start, DateOf date_of,
                                std::optional<std::size_t> max_rows) {
  const sys_days first = start;
  std::size_t kept = 0;
  for (Row& row : rows) {
    // The limit counts rows kept, not rows looked at; a limit of 0 therefore keeps none.
    if (max_rows && kept == *max_rows) break;
    const std::optional<year_month_day> day = date_of(row);
    if (day && sys_days(*day) < first) continue;
    // Until a row has been dropped, source and slot are the same object, and moving a string onto
    // itself could lose its text.
    if (&rows[kept] != &row) rows[kept] = std::move(row);
    ++kept;
  }
  // Removes both the moved-from rows and those never looked at once the limit was reached.
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(kept), rows.end());
  return rows;
}

}  // namespace

std::string_view channel_label(std::string_view channel) { return lookup(kChannels, channel); }
std::string_view audit_action_label(std::string_view action) { return lookup(kAuditActions, action); }
std::string_view activity_event_label(std::string_view event) { return lookup(kActivityEvents, event); }
std::string_view wedding_status_label(std::string_view status) { return lookup(kWeddingStatuses, status); }

// A "sent" delivery with an e-mail error and no `email_sent_at` reads as ZIP ready with the e-mail
// waiting; once `email_sent_at` is set, an old error no longer matters. An unknown status is a
// view into `d`.
std::string_view delivery_status_label(const records::Delivery& d) {
  if (d.status == "processing") return "ZIP oluşturuluyor";
  if (d.status == "queued") return "Kuyrukta";
  if (d.status == "failed") return "Başarısız";
  if (d.status == "sent")
    return has_text(d.email_error) && !d.email_sent_at ? "ZIP hazır \u00b7 e-posta bekliyor" : "Gönderildi";
  return d.status;
}

std::string_view actor_label(std::string_view actor) {
  return actor == "photographer" ? std::string_view("Fotoğrafçı") : actor;
}

// The order of the tests decides: a sent time outweighs an error, and an error outweighs the
// status. A "sent" delivery whose e-mail failed thus reads "Başarısız" here.
std::string_view email_state_label(const records::Delivery& d) {
  if (d.email_sent_at) return "Gönderildi";
  if (has_text(d.email_error)) return "Başarısız";
  if (d.status == "sent") return "Bekliyor";
  return kDash;
}

// fmt formats the exact double and rounds half to even, with a point whatever the
// process locale says.
std::string format_size(std::int64_t bytes) {
  if (bytes <= 0) return std::string(kDash);
  const double value = static_cast<double>(bytes);
  if (bytes < (std::int64_t{1} << 10)) return fmt::format("{} B", bytes);
  // The unit is chosen from the bytes before rounding, so 1048575 reads "1024.0 KB", not "1.0 MB".
  // The factor is a power of two, so scaling adds no rounding error of its own.
  if (bytes < (std::int64_t{1} << 20)) return fmt::format("{:.1f} KB", value * 0x1p-10);
  if (bytes < (std::int64_t{1} << 30)) return fmt::format("{:.1f} MB", value * 0x1p-20);
  return fmt::format("{:.1f} GB", value * 0x1p-30);
}

std::string format_timestamp(const std::optional<std::string>& text) {
  const std::string_view trimmed = text ? trim_white_space(*text) : std::string_view();
  if (trimmed.empty()) return std::string(kDash);
  const auto t = read_rfc3339_wall_time(trimmed);
  if (!t) return std::string(trimmed);
  // Day and month are padded to two digits: "2024-05-01T09:05:00Z" becomes "01.05.2024 09:05".
  return fmt::format("{:02}.{:02}.{:04} {:02}:{:02}", static_cast<unsigned>(t->date.day()),
                     static_cast<unsigned>(t->date.month()), static_cast<int>(t->date.year()), t->hour,
                     t->minute);
}

std::optional<year_month_day> read_iso_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = digits(text, 0, 4), m = digits(text, 5, 2), d = digits(text, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  // The digits alone do not make a date: "2023-02-30" gets this far and is refused here.
  if (!date.ok()) return std::nullopt;
  return date;
}

std::vector<records::Wedding> filter_rows_in_period(std::vector<records::Wedding> rows,
                                                    year_month_day start) {
  // Weddings go by their own `date`, not `created_at`. It is read untrimmed, so a date with a
  // stray space counts as unreadable and the row stays.
  return keep_in_period(std::move(rows), start, [](const records::Wedding& w) { return read_iso_date(w.date); },
                        std::nullopt);
}

std::vector<records::Delivery> filter_rows_in_period(std::vector<records::Delivery> rows,
                                                     year_month_day start) {
  return keep_in_period(std::move(rows), start,
                        [](const records::Delivery& d) { return timestamp_day(d.created_at); }, std::nullopt);
}

std::vector<records::ActivityEntry> filter_rows_in_period(std::vector<records::ActivityEntry> rows,
                                                          year_month_day start,
                                                          std::optional<std::size_t> max_rows) {
  // With `max_rows` the first matching rows in the given order are kept, so the caller's sorting
  // decides which ones survive.
  return keep_in_period(std::move(rows), start,
                        [](const records::ActivityEntry& a) { return timestamp_day(a.created_at); },
                        max_rows);
}

}  // namespace velmora::reports
