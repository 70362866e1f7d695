// The mail filter's database side: the sender deny list, the known-customer and
// inbound-message lookups, and `accept_sender`, which tells a customer's message session
// from one opened by a mail that was never a customer's. Every lookup that fails counts
// as "no"; only `cleanup_email_sessions` reports failures. Callers hold the database lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/stored_rows.hpp"

namespace velmora::mail {

// True when the address (trimmed, lower-cased) holds a denied word, or its domain is one
// of the denied firms' domains (equal, a sub-domain, or the same name under a country
// top-level domain).
[[nodiscard]] bool is_denied_sender(std::string_view address);

// True when some wedding holds the address as its primary or secondary e-mail.
[[nodiscard]] bool is_known_customer_email(db::Connection& conn, std::string_view address);

// True when the session holds at least one inbound message.
[[nodiscard]] bool has_inbound_message(db::Connection& conn, std::string_view session_id);

// True when the session belongs to a customer. Every channel but "email" passes. An
// e-mail session passes when it has a wedding or its sender is a customer's address (both
// tried before the deny list, so that a customer whose address holds a denied word keeps
// the conversation); otherwise a denied sender fails, a session past the wedding search
// (VERIFIED, DELIVERED, OTP_PENDING, CONTACT_VERIFY, WEDDING_CONFIRMED) passes, and any
// other passes only when it holds an inbound message.
[[nodiscard]] bool accept_sender(db::Connection& conn, std::string_view session_id,
                                 std::string_view channel, std::string_view sender_id,
                                 const std::optional<std::string>& wedding_id,
                                 std::string_view state);

// accept_sender for many sessions in a row under one hold of the lock: the customers'
// addresses are read once, on first need, instead of once per session.
class SenderCheck {
 public:
  explicit SenderCheck(db::Connection& conn) : conn_(conn) {}
  [[nodiscard]] bool accept(std::string_view session_id, std::string_view channel,
                            std::string_view sender_id,
                            const std::optional<std::string>& wedding_id, std::string_view state);

 private:
  [[nodiscard]] bool is_known_customer(std::string_view address);
  db::Connection& conn_;
  std::optional<std::unordered_set<std::string>> customers_;
};

// One row of a session list (id, channel, sender_id, wedding_id, state, attempt_count,
// created_at, updated_at, wedding_label by position) as a record.
[[nodiscard]] Result<records::MessageSession> read_session_row(const db::Statement& row);

// A row of the dashboard's latest-sessions statement as a record, when it can be read
// and `accept_sender` accepts it.
[[nodiscard]] std::optional<records::MessageSession> map_recent_session_row(
    SenderCheck& check, const db::Statement& row);

// The number of sessions waiting for the studio or the customer (WEDDING_SEARCH,
// WEDDING_CONFIRMED, CONTACT_VERIFY, OTP_PENDING, VERIFIED) that `accept_sender` accepts.
// Unreadable rows are skipped; a failed query gives 0.
[[nodiscard]] std::int64_t filter_existing_sessions(db::Connection& conn);

// Removes every e-mail session that `accept_sender` rejects, with its messages, in one
// transaction; answers how many sessions went.
[[nodiscard]] Result<std::uint64_t> cleanup_email_sessions(db::Connection& conn);

}  // namespace velmora::mail
