// One IMAP session with the studio's mailbox, on libetpan: TLS from the first byte (the
// server name sent by SNI), the server's certificate chain and its host name or address
// verified with OpenSSL against the system store (or the tests' CA file named by
// VELMORA_TEST_CA_FILE) before anything else is read or sent, then the greeting, LOGIN and
// the few UID commands the poller needs. Messages are only ever read with BODY.PEEK, so
// nothing is marked seen behind our back; \Seen is set only by mark_seen.
//
// Every wait is bounded: connect, TLS and greeting by `connect`, each later read or write
// by `io`. A failure is one Turkish sentence naming the step; the server's own words are
// added only for a tagged NO/BAD answer (after a broken stream libetpan's last answer is
// stale), and the library detail goes to stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct mailimap;

namespace velmora::mail {

struct ImapTimeouts {
  std::chrono::seconds connect{15};  // TCP connect, TLS handshake, greeting
  std::chrono::seconds io{60};       // each read or write afterwards
};

struct ImapFailure {
  enum class Kind { connect, certificate, login, command, stream };
  Kind kind;
  std::string message;      // Turkish, names the step
  std::string server_text;  // the server's words of a NO/BAD answer, else empty
};

template <class T>
using ImapResult = std::expected<T, ImapFailure>;

// The header pass's answer for one message.
struct ImapHeaders {
  std::uint32_t uid = 0;
  std::uint32_t size = 0;   // RFC822.SIZE
  std::string header_bytes;  // the Message-ID and From fields as the server sent them
};

// UIDs per command (and so per answer): a long set stays far below Dovecot's 64 KiB line.
inline constexpr std::size_t kImapUidsPerCommand = 500;

// A user name or password holding CR, LF or NUL: libetpan would put the break inside a
// quoted string and the server would read the rest as a new command.
[[nodiscard]] bool has_line_break_or_nul(std::string_view text);

// "1:5,7,9:10": the sorted UIDs as ranges.
[[nodiscard]] std::string uid_ranges(std::span<const std::uint32_t> uids);

class ImapSession {
 public:
  // Connects, verifies the certificate, reads the greeting.
  [[nodiscard]] static ImapResult<ImapSession> open(const std::string& host, std::uint16_t port,
                                                    ImapTimeouts timeouts = {});
  ImapSession(ImapSession&&) noexcept;
  ImapSession& operator=(ImapSession&&) noexcept;
  ~ImapSession();

  [[nodiscard]] ImapResult<void> login(const std::string& user, const std::string& password);
  // SELECT (read-write); remembers UIDVALIDITY.
  [[nodiscard]] ImapResult<void> select(const std::string& mailbox);
  [[nodiscard]] std::uint32_t uid_validity() const { return uid_validity_; }
  // UID SEARCH UNSEEN, with SINCE the date when given; the UIDs in ascending order.
  [[nodiscard]] ImapResult<std::vector<std::uint32_t>> search_unseen(
      std::optional<std::chrono::year_month_day> since);
  // UID FETCH (UID RFC822.SIZE BODY.PEEK[HEADER.FIELDS (MESSAGE-ID FROM)]), at most
  // kImapUidsPerCommand UIDs per command; in UID order.
  [[nodiscard]] ImapResult<std::vector<ImapHeaders>> fetch_headers(std::span<const std::uint32_t> uids);
  // The same, each command's answers (in UID order) handed to `each` before the next
  // command is sent, so that the caller can read them while the server works.
  [[nodiscard]] ImapResult<void> fetch_headers_each(std::span<const std::uint32_t> uids,
                                                    const std::function<void(std::vector<ImapHeaders>)>& each);
  // UID FETCH uids BODY.PEEK[] (or BODY.PEEK[]<0.limit> when a limit is given) in one
  // command: the bytes by UID; a message that is gone is missing.
  [[nodiscard]] ImapResult<std::unordered_map<std::uint32_t, std::string>> fetch_bodies(
      std::span<const std::uint32_t> uids, std::optional<std::uint32_t> limit = std::nullopt);
  // UID STORE uid +FLAGS (\Seen).
  [[nodiscard]] ImapResult<void> mark_seen(std::uint32_t uid);
  [[nodiscard]] ImapResult<void> logout();

 private:
  explicit ImapSession(mailimap* imap, ImapTimeouts timeouts) : imap_(imap), timeouts_(timeouts) {}
  [[nodiscard]] ImapFailure failure(int code, std::string_view step,
                                    std::chrono::steady_clock::time_point started) const;

  mailimap* imap_ = nullptr;
  ImapTimeouts timeouts_;
  std::uint32_t uid_validity_ = 0;
};

}  // namespace velmora::mail
