// Stand-in MailHooks for the poller tests, until the messaging subsystem's reader and
// conversation are wired in: a plain RFC 5322 reader (unfolded headers, no MIME), a
// filter that refuses newsletters (a List-Unsubscribe header or "bulten" in the sender),
// the processed-id table itself, and a conversation that records what it was handed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "db/sqlite.hpp"
#include "mail/poller.hpp"
#include "text/unicode.hpp"

namespace velmora::mail::testing {

struct Handed {
  std::string channel, sender, content;
};

inline std::optional<std::string> header_of(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find('\n', at);
    if (end == std::string_view::npos) end = head.size();
    std::string line(head.substr(at, end - at));
    at = end + 1;
    while (at < head.size() && (head[at] == ' ' || head[at] == '\t')) {  // folded lines
      std::size_t next = head.find('\n', at);
      if (next == std::string_view::npos) next = head.size();
      line += std::string(head.substr(at, next - at));
      at = next + 1;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (text::to_lower(line.substr(0, colon)) == text::to_lower(name))
      return std::string(text::trim(line.substr(colon + 1)));
  }
  return std::nullopt;
}

struct PollHooks {
  std::vector<Handed> handed;
  std::string failing_sender;  // the conversation fails for this sender

  MailHooks hooks() {
    MailHooks h;
    h.read = [](std::string_view raw) -> std::optional<ReadMail> {
      const auto first = raw.substr(0, raw.find('\n'));
      if (first.find(':') == std::string_view::npos) return std::nullopt;
      auto split = raw.find("\r\n\r\n");
      const std::size_t skip = split == std::string_view::npos ? 0 : 4;
      if (split == std::string_view::npos) split = raw.size();
      const std::string_view head = raw.substr(0, split);
      ReadMail m;
      m.from = header_of(head, "From").value_or("");
      m.message_id = header_of(head, "Message-ID").value_or("");
      m.subject = header_of(head, "Subject").value_or("");
      m.body = std::string(text::trim(raw.substr(std::min(raw.size(), split + skip))));
      const bool bulk = header_of(head, "List-Unsubscribe").has_value();
      m.is_customer_mail = [bulk](db::Connection&, std::string_view sender, std::string_view) {
        return !bulk && sender.find("bulten") == std::string_view::npos;
      };
      return m;
    };
    h.is_processed = [](db::Connection& conn, std::string_view id) {
      auto n = conn.query_row("SELECT count(*) FROM processed_mail_ids WHERE message_id = ?1",
                              [](const db::Statement& s) { return s.column_i64(0); }, id);
      return n && *n > 0;
    };
    h.mark_processed = [](db::Connection& conn, std::string_view id) {
      if (!id.empty())
        (void)conn.execute("INSERT OR IGNORE INTO processed_mail_ids (message_id, processed_at) VALUES (?1, ?2)",
                           id, now_rfc3339());
    };
    h.process = [this](std::string_view channel, std::string_view sender, std::string_view content) -> Status {
      if (sender == failing_sender) return fail("konuşma şu an yanıt veremiyor");
      handed.push_back({std::string(channel), std::string(sender), std::string(content)});
      return {};
    };
    return h;
  }
};

}  // namespace velmora::mail::testing
