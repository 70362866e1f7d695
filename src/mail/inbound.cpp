#include "mail/inbound.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.hpp"
#include "mail/filter.hpp"
#include "text/unicode.hpp"
#include "texts/vocabulary.hpp"
#include "verification/sessions.hpp"

namespace velmora::mail {

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool is_blank_text(std::string_view s) { return trim_white_space(s).empty(); }

bool opens_quote(std::string_view t, std::size_t kept) {
  if (t.starts_with(">")) return true;
  if (t.size() >= 3 && t.starts_with("On ") &&
      (t.find(" wrote:") != std::string_view::npos || t.find(" yazdı:") != std::string_view::npos))
    return true;
  if (t.find("tarihinde şunu yazdı") != std::string_view::npos ||
      t.find("tarihinde sunu yazdi") != std::string_view::npos)
    return true;
  if (t == "---------- Forwarded message ---------") return true;
  return t.starts_with("From:") && kept >= 3;
}

// Everything between a "<" and the next ">" goes, both signs with it; an unclosed "<"
// takes the rest. Runs of white space become one blank.
void append_clean_words(std::string& out, std::string_view text) {
  std::string plain;
  plain.reserve(text.size());
  bool in_tag = false;
  for (char c : text) {
    if (c == '<') in_tag = true;
    else if (c == '>') in_tag = false;
    else if (!in_tag) plain += c;
  }
  for (std::string_view word : text::words(plain)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
}

bool passes_mail_header_tests(const ParsedMail& mail) {
  for (const MailHeader& h : mail.headers) {
    if (!equals_ascii_nocase(h.name, "Precedence")) continue;
    const std::string value = text::to_lower(h.value);
    if (text::contains(value, "bulk") || text::contains(value, "list") || text::contains(value, "junk"))
      return false;
    break;  // only the first Precedence counts
  }
  for (const MailHeader& h : mail.headers)
    if (equals_ascii_nocase(h.name, "Auto-Submitted") && !equals_ascii_nocase(h.value, "no")) return false;
  return true;
}

bool any_row(db::Connection& conn, std::string_view sql, std::string_view param) {
  auto stmt = conn.prepare(sql);
  if (!stmt || !stmt->bind(1, param)) return false;
  auto row = stmt->step();
  return row && *row;
}

}  // namespace

std::string mail_header(const ParsedMail& mail, std::string_view name) {
  for (const MailHeader& h : mail.headers)
    if (equals_ascii_nocase(h.name, name)) return h.value;
  return {};
}

std::string mail_text_body(const ParsedMail& mail) {
  if (mail.parts.empty()) return mail.body;
  for (const ParsedMail& part : mail.parts)
    if (part.mime_type == "text/plain" && !is_blank_text(part.body)) return part.body;
  for (const ParsedMail& part : mail.parts)
    if (std::string text = mail_text_body(part); !is_blank_text(text)) return text;
  return {};
}

std::string strip_quoted_reply(std::string_view body) {
  std::string kept;
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start <= body.size()) {
    const std::size_t end = std::min(body.find('\n', start), body.size());
    std::string_view line = body.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (opens_quote(trim_white_space(line), lines)) break;
    if (lines++ > 0) kept += '\n';
    kept += line;
    if (end == body.size()) break;
    start = end + 1;
  }
  return std::string(trim_white_space(kept));
}

bool is_mail_processed(db::Connection& conn, std::string_view message_id) {
  if (message_id.empty()) return false;
  return any_row(conn, "SELECT 1 FROM processed_mail_ids WHERE message_id = ?1 LIMIT 1", message_id);
}

std::unordered_set<std::string> processed_mail_ids_among(db::Connection& conn, const std::vector<std::string>& ids) {
  std::unordered_set<std::string> found;
  constexpr std::size_t kPerQuery = 500;
  for (std::size_t at = 0; at < ids.size(); at += kPerQuery) {
    const std::size_t n = std::min(kPerQuery, ids.size() - at);
    std::string sql = "SELECT message_id FROM processed_mail_ids WHERE message_id IN (?1";
    for (std::size_t i = 2; i <= n; ++i) sql += fmt::format(",?{}", i);
    sql += ")";
    auto rows = conn.prepare(sql);
    if (!rows) return found;
    for (std::size_t i = 0; i < n; ++i)
      if (!rows->bind(static_cast<int>(i + 1), std::string_view(ids[at + i]))) return found;
    for (auto more = rows->step(); more && *more; more = rows->step())
      if (auto id = rows->column_text(0); id && !id->empty()) found.insert(std::move(*id));
  }
  return found;
}

Status mark_mail_processed(db::Connection& conn, std::string_view message_id, const Clock& clock) {
  if (message_id.empty()) return {};
  auto inserted = conn.execute("INSERT OR IGNORE INTO processed_mail_ids (message_id, processed_at) VALUES (?1, ?2)",
                               message_id, now_rfc3339(clock));
  if (!inserted) return std::unexpected(inserted.error());
  return {};
}

bool find_email_session(db::Connection& conn, std::string_view address) {
  const std::string s = verification::normalize_sender("email", address);
  if (s.empty()) return false;
  auto stmt = conn.prepare(
      "SELECT id, wedding_id, state FROM message_sessions\n"
      "             WHERE channel = 'email' AND lower(trim(sender_id)) = ?1\n"
      "             ORDER BY updated_at DESC LIMIT 1");
  if (!stmt || !stmt->bind(1, s)) return false;
  auto row = stmt->step();
  if (!row || !*row) return false;
  auto id = stmt->column_text(0);
  auto wedding = stmt->column_opt_text(1);
  auto state = stmt->column_opt_text(2);
  if (!id || !wedding || !state) return false;
  if (*wedding) return true;
  if (is_known_customer_email(conn, s)) return true;
  const std::string st = state->value_or("");
  if (st == "VERIFIED" || st == "DELIVERED" || st == "OTP_PENDING" || st == "CONTACT_VERIFY" ||
      st == "WEDDING_CONFIRMED")
    return true;
  return st == "WEDDING_SEARCH" && has_inbound_message(conn, *id);
}

std::string keyword_text(const ParsedMail& mail) {
  std::string body;
  append_clean_words(body, strip_quoted_reply(mail_text_body(mail)));
  return mail_header(mail, "Subject") + " " + body;
}

bool classify_inbound_mail(db::Connection& conn, std::string_view sender, const ParsedMail& mail,
                           std::string_view workspace_kind) {
  const std::string s = verification::normalize_sender("email", sender);
  if (s.empty()) return false;
  // Automatic replies and bulk mail first (RFC 3834): a customer's holiday reply must
  // never be answered, or two responders would write to each other for ever.
  if (!passes_mail_header_tests(mail)) return false;
  if (is_known_customer_email(conn, s)) return true;
  if (find_email_session(conn, s)) return true;
  if (is_denied_sender(s)) return false;
  for (const MailHeader& h : mail.headers)
    if (equals_ascii_nocase(h.name, "List-Unsubscribe")) return false;
  return texts::mentions_media_keywords(keyword_text(mail), workspace_kind);
}

}  // namespace velmora::mail
