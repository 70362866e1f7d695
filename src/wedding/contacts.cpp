#include "wedding/contacts.hpp"

#include "text/phone.hpp"
#include "text/unicode.hpp"
#include "wedding/repository.hpp"

namespace velmora::wedding {
namespace {

using text::is_blank;
using text::normalize_phone;

bool is_address(std::string_view s) { return s.find('@') != std::string_view::npos; }

std::string comparable_email(std::string_view s) { return text::to_lower(text::trim(s)); }

// One contact column of the wedding; `column` is one of the four fixed names below.
Status set_contact(db::Connection& conn, std::string_view column, std::string_view wedding_id,
                   std::string_view value, std::string_view now) {
  const std::string sql = "UPDATE weddings SET " + std::string(column) + " = ?2, updated_at = ?3 WHERE id = ?1";
  auto done = conn.execute(sql, wedding_id, value, now);
  if (!done) return std::unexpected(done.error());
  return {};
}

}  // namespace

Status adopt_placeholder_contacts(db::Connection& conn, std::string_view wedding_id, std::string_view sender,
                                  const std::optional<std::string>& phone, const Clock& clock) {
  auto wedding = fetch_wedding(conn, wedding_id);
  if (!wedding) return std::unexpected(wedding.error());
  if (wedding->email_primary == PLACEHOLDER_EMAIL && is_address(sender)) {
    if (auto ok = set_contact(conn, "email_primary", wedding_id, sender, now_rfc3339(clock)); !ok) return ok;
  }
  if (wedding->phone_primary == PLACEHOLDER_PHONE && phone && !phone->empty()) {
    return set_contact(conn, "phone_primary", wedding_id, normalize_phone(*phone), now_rfc3339(clock));
  }
  return {};
}

Status apply_customer_contact(db::Connection& conn, std::string_view wedding_id, const std::optional<std::string>& email,
                              const std::optional<std::string>& phone, const Clock& clock) {
  auto wedding = fetch_wedding(conn, wedding_id);
  if (!wedding) return std::unexpected(wedding.error());
  const std::string now = now_rfc3339(clock);
  if (email && is_address(*email)) {
    const std::string address = comparable_email(*email);
    std::string_view column;
    if (wedding->email_primary == PLACEHOLDER_EMAIL) {
      column = "email_primary";
    } else if (comparable_email(wedding->email_primary) != address &&
               (!wedding->email_secondary || is_blank(*wedding->email_secondary))) {
      column = "email_secondary";
    }
    if (!column.empty()) {
      if (auto ok = set_contact(conn, column, wedding_id, address, now); !ok) return ok;
    }
  }
  if (phone && !is_blank(*phone)) {
    const std::string number = normalize_phone(*phone);
    if (text::ascii_digit_count(number) < 10) return fail(std::string(kInvalidPhoneMessage));
    std::string_view column;
    if (wedding->phone_primary == PLACEHOLDER_PHONE) {
      column = "phone_primary";
    } else if (normalize_phone(wedding->phone_primary) != number &&
               (!wedding->phone_secondary || is_blank(*wedding->phone_secondary) ||
                *wedding->phone_secondary == PLACEHOLDER_PHONE)) {
      column = "phone_secondary";
    }
    if (!column.empty()) return set_contact(conn, column, wedding_id, number, now);
  }
  return {};
}

}  // namespace velmora::wedding
