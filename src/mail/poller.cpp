/*
 * Runs one IMAP poll and the connection test of the settings page. poll_imap logs in, selects the
 * inbox and lets MailboxPoll work: search, header pass through HeaderReader, triage, then bodies
 * in batches, with handle judging and handing over one mail at a time. ImapPollMemory outlives a
 * poll and keeps what must not be fetched or tried again, while Message-IDs are recorded through
 * the hooks. The database lock is taken for short stretches and is not held during IMAP traffic or
 * the hand-over.
 */
#include "mail/poller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "core/utf8.hpp"
#include "mail/inbound.hpp"
#include "mail/parse.hpp"
#include "text/unicode.hpp"

namespace velmora::mail {

namespace {

constexpr std::string_view kBadCredentials =
    "IMAP kullanıcı adı veya şifresi satır sonu ya da NUL karakteri içeremez.";

std::unexpected<Error> as_status(const ImapFailure& f) { return fail(f.message); }

constexpr std::size_t kHeaderThreads = 4;
constexpr std::size_t kHeadersPerThread = 250;

// A UID means something only together with the mailbox's UIDVALIDITY: after the server changes it
// from 7 to 8, "v7/42" no longer matches the new mail 42.
std::string uid_key(std::uint32_t validity, std::uint32_t uid) { return fmt::format("v{}/{}", validity, uid); }

// A mail found by the header pass that may go to the conversation.
struct Candidate {
  std::uint32_t uid;
  std::uint32_t size;
};

// Reads the header pass's answers while the server prepares the next one: an answer is
// cut in shares of kHeadersPerThread mails, each read on a thread of its own (a message is
// its own parser's, so they share nothing), at most kHeaderThreads at a time; a short list
// is read here. Reading the header blocks is most of a recorded cycle's own time.
class HeaderReader {
 public:
  // `hooks` is kept by reference and its read function is called from several threads at once, so
  // it must outlive the reader and allow that.
  explicit HeaderReader(const MailHooks& hooks) : hooks_(hooks) {}

  void add(std::vector<ImapHeaders> answer) {
    // An answer of 600 mails gives shares of 250, 250 and 100; the first two get threads and the
    // last is read right here.
    for (std::size_t at = 0; at < answer.size(); at += kHeadersPerThread) {
      Share& share = shares_.emplace_back();
      const std::size_t end = std::min(answer.size(), at + kHeadersPerThread);
      share.headers.assign(std::make_move_iterator(answer.begin() + at), std::make_move_iterator(answer.begin() + end));
      share.mails.resize(share.headers.size());
      const auto read = [&hooks = hooks_, &share] {
        for (std::size_t i = 0; i < share.headers.size(); ++i) share.mails[i] = hooks.read(share.headers[i].header_bytes);
      };
      if (share.headers.size() < kHeadersPerThread) {
        read();
        continue;
      }
      // The new share is already counted: with five full shares, index 5 - 1 - 4 = 0 is joined
      // before the fifth thread starts.
      if (shares_.size() > kHeaderThreads) {  // the oldest still running is waited for
        Share& old = shares_[shares_.size() - 1 - kHeaderThreads];
        if (old.reader.joinable()) old.reader.join();
      }
      try {
        share.reader = std::jthread(read);
      } catch (const std::system_error&) {  // no thread to be had: read here
        read();
      }
    }
  }

  // Every answer in UID order with what was read of each header block.
  std::pair<std::vector<ImapHeaders>, std::vector<std::optional<ReadMail>>> finish() {
    std::pair<std::vector<ImapHeaders>, std::vector<std::optional<ReadMail>>> out;
    for (Share& share : shares_) {
      // Joining comes before the moves, because the thread may still write into `mails` until
      // then. Both lists are appended share by share, so equal indexes keep naming the same mail.
      if (share.reader.joinable()) share.reader.join();
      std::move(share.headers.begin(), share.headers.end(), std::back_inserter(out.first));
      std::move(share.mails.begin(), share.mails.end(), std::back_inserter(out.second));
    }
    shares_.clear();
    return out;
  }

 private:
  struct Share {
    std::vector<ImapHeaders> headers;
    std::vector<std::optional<ReadMail>> mails;
    std::jthread reader;  // last: joined before the rest goes
  };
  const MailHooks& hooks_;
  std::deque<Share> shares_;  // grows at the back only: a running reader's share stays put
};

class MailboxPoll {
 public:
  MailboxPoll(db::DbHandle& db, const records::AppSettings& settings, const MailHooks& hooks,
              ImapPollMemory& memory, const ImapPollOptions& options, ImapSession& imap)
      : db_(db), settings_(settings), hooks_(hooks), memory_(memory), options_(options), imap_(imap),
        own_(sender_address(settings.imap_user)) {}

  Status run() {
    auto found = imap_.search_unseen(search_since(options_.clock->now()));
    if (!found) return as_status(found.error());
    std::erase_if(*found, [&](std::uint32_t uid) { return memory_.settled.contains(key_of(uid)); });
    HeaderReader reader(hooks_);
    // On a failed fetch the reader goes out of scope, and its jthreads join before the shares they
    // write to are destroyed.
    if (auto fetched = imap_.fetch_headers_each(*found, [&](std::vector<ImapHeaders> got) { reader.add(std::move(got)); });
        !fetched)
      return as_status(fetched.error());
    auto [headers, mails] = reader.finish();
    const std::vector<Candidate> candidates = triage(headers, mails);
    for (std::size_t at = 0; at < candidates.size() && !stopped();) {
      // One FETCH for a run of small mails (a round trip per mail is most of a first
      // cycle's time); a mail over the limit alone, its first MiB only.
      const bool huge = candidates[at].size > kWholeMailLimit;
      // The first mail is taken whatever its size, so each round moves on. With the 4 MiB default,
      // mails of 3, 1 and 1 MiB give a batch of the first two, 3 + 1 = 4 being still allowed, and
      // the third opens the next.
      std::size_t end = at + 1;
      std::uint64_t bytes = candidates[at].size;
      while (!huge && end < candidates.size() && end - at < kBodiesPerFetch &&
             candidates[end].size <= kWholeMailLimit && bytes + candidates[end].size <= options_.body_batch_bytes)
        bytes += candidates[end++].size;
      std::vector<std::uint32_t> uids;
      for (std::size_t i = at; i < end; ++i) uids.push_back(candidates[i].uid);
      auto bodies = imap_.fetch_bodies(uids, huge ? std::optional(kPartialMailBytes) : std::nullopt);
      if (!bodies) return as_status(bodies.error());
      for (std::size_t i = at; i < end; ++i) {
        // Leaves only the inner loop; the outer condition then sees the flag too. Stopping is no
        // failure, so the caller still logs out.
        if (stopped()) break;
        const auto body = bodies->find(candidates[i].uid);
        if (body == bodies->end()) continue;  // gone meanwhile
        if (auto handled = handle(candidates[i], body->second); !handled) return handled;
      }
      at = end;
    }
    return {};
  }

 private:
  std::string key_of(std::uint32_t uid) const { return uid_key(imap_.uid_validity(), uid); }
  // With a Message-ID the count follows the mail even if its UID changes.
  std::string attempt_key(const std::string& id, std::uint32_t uid) const { return id.empty() ? key_of(uid) : id; }
  bool stopped() const { return options_.running && !options_.running->load(); }

  // Refuses, under the lock, a mail the filter would refuse anyway.
  void settle_refused(db::Connection& conn, const std::string& id, std::uint32_t uid) {
    // Without an id there is nothing to record in the database, so the refusal is remembered by
    // UID and lasts as long as memory_.
    if (id.empty()) memory_.settled.insert(key_of(uid));
    else hooks_.mark_processed(conn, id);
  }

  // The header pass's verdicts, under one hold of the lock: recorded mails are left
  // alone, mails of the studio itself or of nobody are recorded, the rest is fetched.
  std::vector<Candidate> triage(const std::vector<ImapHeaders>& headers, std::vector<std::optional<ReadMail>>& mails) {
    std::vector<std::string> ids;
    for (const auto& mail : mails)
      if (mail && !mail->message_id.empty()) ids.push_back(mail->message_id);
    std::vector<Candidate> out;
    auto conn = db_.lock();
    const std::unordered_set<std::string> recorded = hooks_.processed_among(*conn, ids);
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const ImapHeaders& h = headers[i];
      auto& mail = mails[i];
      if (!mail) {
        fmt::print(stderr, "Gelen mailin başlığı okunamadı (UID {}), atlandı.\n", h.uid);
        // No Message-ID was read, so the UID is the only name this mail can be remembered by.
        memory_.settled.insert(key_of(h.uid));
        continue;
      }
      if (!mail->message_id.empty() && recorded.contains(mail->message_id)) continue;
      const std::string sender = sender_address(mail->from);
      if (sender.empty() || sender == own_) {
        settle_refused(*conn, mail->message_id, h.uid);
        continue;
      }
      const auto tried = memory_.failed_attempts.find(attempt_key(mail->message_id, h.uid));
      // A mail at the limit is passed over but neither recorded nor settled, so fresh memory gives
      // it three new attempts.
      if (tried != memory_.failed_attempts.end() && tried->second >= kMaxAttemptsPerRun) continue;
      out.push_back({h.uid, h.size});
    }
    return out;
  }

  Status handle(const Candidate& c, const std::string& raw) {
    auto mail = hooks_.read(raw);
    if (!mail) {
      fmt::print(stderr, "Gelen mail okunamadı (UID {}), bu oturumda atlanıyor.\n", c.uid);
      memory_.settled.insert(key_of(c.uid));
      return {};
    }
    const std::string sender = sender_address(mail->from);
    {
      auto conn = db_.lock();
      // Asked again because the record may have grown since triage: of two candidates with the
      // same Message-ID, the second ends here once the first is recorded.
      if (!mail->message_id.empty() && hooks_.is_processed(*conn, mail->message_id)) return {};
      // The filter needs the connection and so runs inside this block, which ends before the
      // hand-over: process is called without the lock.
      if (sender.empty() || sender == own_ || !mail->is_customer_mail(*conn, sender, settings_.workspace_preset)) {
        settle_refused(*conn, mail->message_id, c.uid);
        return {};
      }
    }
    const std::string content = inbound_content(mail->subject, mail->body);
    if (auto processed = hooks_.process("email", sender, content, mail->message_id); !processed) {
      fmt::print(stderr, "Gelen mail işlenemedi ({}): {}\n", sender, repair_utf8(processed.error().message));
      // Counted here but returned as success, so one failing mail does not end the poll for those
      // behind it.
      ++memory_.failed_attempts[attempt_key(mail->message_id, c.uid)];
      return {};
    }
    // Recorded before the \Seen flag is set: if flagging fails, the poll ends with that error, but
    // the next one finds the recorded id and does not hand the mail over twice.
    if (!mail->message_id.empty()) {
      auto conn = db_.lock();
      hooks_.mark_processed(*conn, mail->message_id);
    }
    if (auto seen = imap_.mark_seen(c.uid); !seen) return as_status(seen.error());
    return {};
  }

  db::DbHandle& db_;
  const records::AppSettings& settings_;
  const MailHooks& hooks_;
  ImapPollMemory& memory_;
  const ImapPollOptions& options_;
  ImapSession& imap_;
  const std::string own_;
};

// Connects and logs in; the failure of the login step is the caller's to word.
ImapResult<ImapSession> logged_in(const records::AppSettings& s, ImapTimeouts timeouts) {
  auto imap = ImapSession::open(s.imap_host, s.imap_port, timeouts);
  if (!imap) return imap;
  if (auto in = imap->login(s.imap_user, s.imap_password); !in) return std::unexpected(in.error());
  return imap;
}

}  // namespace

MailHooks standard_mail_hooks(InboundHandler process) {
  MailHooks h;
  h.read = [](std::string_view raw) -> std::optional<ReadMail> {
    auto parsed = parse_mail(raw);
    if (!parsed) return std::nullopt;
    // The filter runs later than the read and needs the whole parse, so the two share ownership; a
    // copied ReadMail keeps it alive too.
    auto mail = std::make_shared<const ParsedMail>(std::move(*parsed));
    ReadMail m;
    m.from = mail_header(*mail, "From");
    m.message_id = mail_header(*mail, "Message-ID");
    m.subject = mail_header(*mail, "Subject");
    m.body = strip_quoted_reply(mail_text_body(*mail));
    m.is_customer_mail = [mail](db::Connection& conn, std::string_view sender, std::string_view kind) {
      return classify_inbound_mail(conn, sender, *mail, kind);
    };
    return m;
  };
  h.is_processed = [](db::Connection& conn, std::string_view id) { return is_mail_processed(conn, id); };
  h.processed_among = processed_mail_ids_among;
  h.mark_processed = [](db::Connection& conn, std::string_view id) { (void)mark_mail_processed(conn, id); };
  h.process = std::move(process);
  return h;
}

std::string sender_address(std::string_view from) {
  std::string_view address = from;
  if (const auto open = from.find('<'); open != std::string_view::npos) {
    if (const auto close = from.find('>', open + 1); close != std::string_view::npos)
      address = from.substr(open + 1, close - open - 1);
  }
  return text::to_lower(text::trim(address));
}

std::string inbound_content(std::string_view subject, std::string_view body) {
  if (text::is_blank(body)) return repair_utf8(subject);
  if (text::is_blank(subject)) return repair_utf8(body);
  return repair_utf8(fmt::format("{}\n{}", subject, body));
}

std::chrono::year_month_day search_since(TimePoint now) {
  // The floor gives the whole day that IMAP's SINCE works with: 15 July 09:00 UTC less 1,209,600
  // seconds is 1 July 09:00, hence 1 July.
  return std::chrono::year_month_day(std::chrono::floor<std::chrono::days>(now - kLookBack));
}

Status poll_imap(db::DbHandle& db, const records::AppSettings& settings, const MailHooks& hooks,
                 ImapPollMemory& memory, const ImapPollOptions& options) {
  // Checked before connecting: an IMAP command ends at a line break, so a login with one inside
  // could not be sent as one command.
  if (has_line_break_or_nul(settings.imap_user) || has_line_break_or_nul(settings.imap_password))
    return fail(std::string(kBadCredentials));
  auto imap = logged_in(settings, options.timeouts);
  if (!imap) return as_status(imap.error());
  if (auto selected = imap->select(std::string(kInboxName)); !selected) return as_status(selected.error());
  MailboxPoll poll(db, settings, hooks, memory, options, *imap);
  if (auto done = poll.run(); !done) return done;
  if (auto out = imap->logout(); !out) return as_status(out.error());
  return {};
}

Result<std::string> test_imap_connection(const records::AppSettings& s, ImapTimeouts timeouts) {
  if (s.imap_host.empty()) return fail("IMAP sunucu adresi gerekli");
  if (s.imap_user.empty()) return fail("IMAP kullanıcı adı gerekli");
  if (s.imap_password.empty()) return fail("IMAP şifresi gerekli (Gmail için uygulama şifresi)");
  if (has_line_break_or_nul(s.imap_user) || has_line_break_or_nul(s.imap_password))
    return fail(std::string(kBadCredentials));
  auto imap = logged_in(s, timeouts);
  if (!imap) {
    const ImapFailure& f = imap.error();
    // Only a refused login gets the hint about the app password; a connection failure keeps its
    // own words.
    if (f.kind != ImapFailure::Kind::login) return fail(f.message);
    std::string_view words = f.server_text.empty() ? "sunucu girişi reddetti" : text::trim(f.server_text);
    while (words.ends_with('.')) words.remove_suffix(1);  // the sentence goes on after it
    return fail(fmt::format("Giriş başarısız: {}. Gmail için uygulama şifresi kullanın.", words));
  }
  if (auto selected = imap->select(std::string(kInboxName)); !selected) return as_status(selected.error());
  // No date limit here, unlike the poll, so the count may exceed what a poll looks at.
  auto unseen = imap->search_unseen(std::nullopt);
  if (!unseen) return as_status(unseen.error());
  if (auto out = imap->logout(); !out) return as_status(out.error());
  return fmt::format("IMAP bağlantısı başarılı. Gelen kutuda {} okunmamış mail var.", unseen->size());
}

}  // namespace velmora::mail
