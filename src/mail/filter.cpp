#include "mail/filter.hpp"

#include <array>
#include <vector>

#include "core/utf8.hpp"

namespace velmora::mail {

namespace {

// Words that never occur in a customer's address: automatic senders, banks, invoices.
constexpr std::array<std::string_view, 26> denied_words{
    "noreply", "no-reply", "no_reply", "donotreply", "do-not-reply", "mailer-daemon",
    "postmaster", "bounce", "notifications", "newsletter", "marketing", "bilgilendirme",
    "advertise", "messages@", "team@mail.", "info@e.", "msa@", "communication.",
    "garanti", "bbva", "banka", "bank", "sigorta", "fatura", "ekstre", "kampanya"};

// Firms whose mail is never a customer's.
constexpr std::array<std::string_view, 61> denied_domains{
    // banks
    "garantibbva.com.tr", "isbank.com.tr", "akbank.com", "yapikredi.com.tr",
    "ziraatbank.com.tr", "halkbank.com.tr", "vakifbank.com.tr", "qnbfinansbank.com",
    "denizbank.com", "teb.com.tr", "ing.com.tr", "enpara.com", "kuveytturk.com.tr",
    "sekerbank.com.tr", "hsbc.com.tr",
    // payment services
    "paypal.com", "iyzico.com", "papara.com",
    // investment and insurance
    "midas.app", "allianz.com.tr", "axasigorta.com.tr",
    // shops, food delivery, travel
    "trendyol.com", "hepsiburada.com", "amazon.com", "amazon.com.tr", "yemeksepeti.com",
    "getir.com", "booking.com", "airbnb.com",
    // social networks and large platforms
    "facebookmail.com", "facebook.com", "instagram.com", "linkedin.com", "twitter.com",
    "x.com", "tiktok.com", "youtube.com", "google.com", "apple.com",
    // AI and developer services
    "openai.com", "anthropic.com", "groq.com", "github.com", "gitlab.com", "atlassian.net",
    "vercel.com", "netlify.com", "digitalocean.com", "cloudflare.com",
    // bulk mail and newsletters
    "mailchimp.com", "mcsv.net", "mcdlv.net", "sendgrid.net", "sendgrid.com", "mailgun.org",
    "amazonses.com", "sparkpostmail.com", "mandrillapp.com", "constantcontact.com",
    "sendinblue.com", "hubspotemail.net"};

// Addresses compare trimmed and lower-cased; the lower-casing is ASCII, as SQLite's lower().
std::string normalize_address(std::string_view address) {
  std::string out(trim_white_space(repair_utf8(address)));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// d matches the domain itself, its sub-domains ("mail.d") and d under a country
// top-level domain ("d.tr"), never a longer name that merely ends with d.
bool domain_matches(std::string_view domain, std::string_view d) {
  if (domain == d) return true;
  if (domain.size() > d.size() && domain.ends_with(d) &&
      domain[domain.size() - d.size() - 1] == '.')
    return true;
  return domain.size() > d.size() && domain.starts_with(d) && domain[d.size()] == '.';
}

bool any_row(db::Connection& conn, std::string_view sql, std::string_view param) {
  auto stmt = conn.prepare(sql);
  if (!stmt || !stmt->bind(1, param)) return false;
  auto row = stmt->step();
  return row && *row;
}

bool past_wedding_search(std::string_view state) {
  return state == "VERIFIED" || state == "DELIVERED" || state == "OTP_PENDING" ||
         state == "CONTACT_VERIFY" || state == "WEDDING_CONFIRMED";
}

bool is_pending_state(std::string_view state) {
  return state == "VERIFIED" || state == "OTP_PENDING" || state == "WEDDING_SEARCH" ||
         state == "CONTACT_VERIFY" || state == "WEDDING_CONFIRMED";
}

struct SessionRow {
  std::string id, channel, sender_id;
  std::optional<std::string> wedding_id;
  std::string state;
};

constexpr std::string_view session_columns =
    "SELECT id, channel, sender_id, wedding_id, state FROM message_sessions";

// Reads the five columns of `session_columns`; unreadable rows are skipped.
template <class Each>
Status for_each_session(db::Connection& conn, std::string_view sql, Each&& each) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error());
  for (;;) {
    auto more = stmt->step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto id = stmt->column_text(0);
    auto channel = stmt->column_text(1);
    auto sender = stmt->column_text(2);
    auto wedding = stmt->column_opt_text(3);
    auto state = stmt->column_text(4);
    if (!id || !channel || !sender || !wedding || !state) continue;
    each(SessionRow{std::move(*id), std::move(*channel), std::move(*sender),
                    std::move(*wedding), std::move(*state)});
  }
}

}  // namespace

bool is_denied_sender(std::string_view address) {
  const std::string s = normalize_address(address);
  for (std::string_view word : denied_words)
    if (s.find(word) != std::string::npos) return true;
  const std::size_t at = s.rfind('@');
  const std::string_view domain =
      at == std::string::npos ? std::string_view(s) : std::string_view(s).substr(at + 1);
  for (std::string_view d : denied_domains)
    if (domain_matches(domain, d)) return true;
  return false;
}

bool is_known_customer_email(db::Connection& conn, std::string_view address) {
  const std::string s = normalize_address(address);
  if (s.empty()) return false;
  return any_row(conn,
                 "SELECT 1 FROM weddings\n"
                 "         WHERE lower(trim(email_primary)) = ?1\n"
                 "            OR lower(trim(COALESCE(email_secondary, ''))) = ?1\n"
                 "         LIMIT 1",
                 s);
}

bool has_inbound_message(db::Connection& conn, std::string_view session_id) {
  return any_row(conn,
                 "SELECT 1 FROM messages WHERE session_id = ?1 AND direction = 'inbound' LIMIT 1",
                 session_id);
}

namespace {

template <class IsKnown>
bool accept(db::Connection& conn, IsKnown&& is_known, std::string_view session_id,
            std::string_view channel, std::string_view sender_id,
            const std::optional<std::string>& wedding_id, std::string_view state) {
  if (channel != "email") return true;
  if (wedding_id) return true;
  if (is_known(sender_id)) return true;
  if (is_denied_sender(sender_id)) return false;
  if (past_wedding_search(state)) return true;
  return has_inbound_message(conn, session_id);
}

}  // namespace

bool accept_sender(db::Connection& conn, std::string_view session_id, std::string_view channel,
                   std::string_view sender_id, const std::optional<std::string>& wedding_id,
                   std::string_view state) {
  const auto is_known = [&](std::string_view a) { return is_known_customer_email(conn, a); };
  return accept(conn, is_known, session_id, channel, sender_id, wedding_id, state);
}

bool SenderCheck::accept(std::string_view session_id, std::string_view channel,
                         std::string_view sender_id, const std::optional<std::string>& wedding_id,
                         std::string_view state) {
  const auto is_known = [&](std::string_view a) { return is_known_customer(a); };
  return mail::accept(conn_, is_known, session_id, channel, sender_id, wedding_id, state);
}

// The same comparison as is_known_customer_email's statement: SQLite's trim() takes
// blanks, its lower() ASCII letters.
bool SenderCheck::is_known_customer(std::string_view address) {
  const std::string s = normalize_address(address);
  if (s.empty()) return false;
  if (!customers_) {
    customers_.emplace();
    auto stmt = conn_.prepare(
        "SELECT lower(trim(email_primary)), lower(trim(COALESCE(email_secondary, '')))"
        " FROM weddings");
    if (!stmt) return false;
    for (auto more = stmt->step(); more && *more; more = stmt->step())
      for (int column : {0, 1})
        if (auto email = stmt->column_text(column); email && !email->empty())
          customers_->insert(std::move(*email));
  }
  return customers_->contains(s);
}

Result<records::MessageSession> read_session_row(const db::Statement& row) {
  records::MessageSession s;
  auto id = row.column_text(0);
  if (!id) return std::unexpected(id.error());
  auto channel = row.column_text(1);
  if (!channel) return std::unexpected(channel.error());
  auto sender = row.column_text(2);
  if (!sender) return std::unexpected(sender.error());
  auto wedding = row.column_opt_text(3);
  if (!wedding) return std::unexpected(wedding.error());
  auto state = row.column_text(4);
  if (!state) return std::unexpected(state.error());
  auto attempts = row.column_i64(5);
  if (!attempts) return std::unexpected(attempts.error());
  auto created = row.column_text(6);
  if (!created) return std::unexpected(created.error());
  auto updated = row.column_text(7);
  if (!updated) return std::unexpected(updated.error());
  auto label = row.column_opt_text(8);
  if (!label) return std::unexpected(label.error());
  return records::MessageSession{std::move(*id),      std::move(*channel), std::move(*sender),
                                 std::move(*wedding), std::move(*state),   *attempts,
                                 std::move(*created), std::move(*updated), std::move(*label)};
}

std::optional<records::MessageSession> map_recent_session_row(SenderCheck& check,
                                                              const db::Statement& row) {
  auto session = read_session_row(row);
  if (!session) return std::nullopt;
  if (!check.accept(session->id, session->channel, session->sender_id, session->wedding_id,
                    session->state))
    return std::nullopt;
  return std::move(*session);
}

std::int64_t filter_existing_sessions(db::Connection& conn) {
  SenderCheck check(conn);
  std::int64_t count = 0;
  (void)for_each_session(conn, session_columns, [&](const SessionRow& s) {
    if (is_pending_state(s.state) &&
        check.accept(s.id, s.channel, s.sender_id, s.wedding_id, s.state))
      ++count;
  });
  return count;
}

Result<std::uint64_t> cleanup_email_sessions(db::Connection& conn) {
  SenderCheck check(conn);
  std::vector<std::string> rejected;
  auto listed = for_each_session(
      conn, "SELECT id, channel, sender_id, wedding_id, state FROM message_sessions WHERE channel = 'email'",
      [&](SessionRow s) {
        if (!check.accept(s.id, s.channel, s.sender_id, s.wedding_id, s.state))
          rejected.push_back(std::move(s.id));
      });
  if (!listed) return std::unexpected(listed.error());
  if (rejected.empty()) return 0;
  return db::in_savepoint(conn, [&](db::Connection& c) -> Result<std::uint64_t> {
    std::uint64_t removed = 0;
    for (const std::string& id : rejected) {
      if (auto m = c.execute("DELETE FROM messages WHERE session_id = ?1", id); !m)
        return std::unexpected(m.error());
      auto s = c.execute("DELETE FROM message_sessions WHERE id = ?1", id);
      if (!s) return std::unexpected(s.error());
      removed += static_cast<std::uint64_t>(*s);
    }
    return removed;
  });
}

}  // namespace velmora::mail
