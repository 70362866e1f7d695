// The inbound side of the mail filter: what the poller reads from a parsed mail (one
// header, the plain-text body, the body without the quoted earlier mail), the record of
// mails already handled, and the judgement whether a fetched mail is a customer's.
// Database lookups take the caller's locked connection; a lookup that fails counts as "no".
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "mail/parse.hpp"

namespace velmora::mail {

// The decoded value of the first header of that name (ASCII case ignored), or empty.
[[nodiscard]] std::string mail_header(const ParsedMail& mail, std::string_view name);

// The plain text of the body: a single part's own body; of a multipart, the first
// non-blank text/plain subpart, else the first non-blank result of a subpart, depth first.
[[nodiscard]] std::string mail_text_body(const ParsedMail& mail);

// The lines before the first line that opens a quoted earlier mail (">", "On ... wrote:",
// "... tarihinde şunu yazdı", a forwarded-message rule, or "From:" after three kept
// lines), joined by "\n" and trimmed.
[[nodiscard]] std::string strip_quoted_reply(std::string_view body);

// An empty id is never recorded and never counts as processed.
[[nodiscard]] bool is_mail_processed(db::Connection& conn, std::string_view message_id);
// The ids among `ids` already recorded, looked up 500 at a time; a failed lookup counts
// as "not recorded", as is_mail_processed does.
[[nodiscard]] std::unordered_set<std::string> processed_mail_ids_among(db::Connection& conn,
                                                                       const std::vector<std::string>& ids);
[[nodiscard]] Status mark_mail_processed(db::Connection& conn, std::string_view message_id,
                                         const Clock& clock = system_clock());

// True when the newest e-mail session of the sender (as the session store keeps the
// address) counts as a customer's: it has a wedding, its sender is a customer's address,
// it is past the wedding search, or it is searching with an inbound message.
[[nodiscard]] bool find_email_session(db::Connection& conn, std::string_view address);

// True when the mail is a customer's message. Automatic and bulk mail never is, not even
// a known customer's: an empty sender, a first Precedence of bulk/list/junk or any
// Auto-Submitted other than "no" decide first. Then a known customer or a customer's
// session passes; a denied sender or a List-Unsubscribe header fails; anything else
// passes only when its subject and cleaned body mention the kind's or the media words.
[[nodiscard]] bool classify_inbound_mail(db::Connection& conn, std::string_view sender, const ParsedMail& mail,
                                         std::string_view workspace_kind);

// The subject and the body's cleaned text (quote stripped, markup dropped, white space
// runs made one blank) joined by a blank: the text the keyword test reads.
[[nodiscard]] std::string keyword_text(const ParsedMail& mail);

}  // namespace velmora::mail
