// Whole IMAP poll steps over a seeded Dovecot inbox with the stand-in hooks: who is handed
// on, what is recorded and flagged, that a second cycle fetches no body, retries, and the
// stream faults (each followed by a good cycle that handles nothing twice).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <atomic>

#include "core/utf8.hpp"
#include "imap_fixture.hpp"

namespace velmora::mail {
namespace {

using testing::ImapTest;
using testing::kNow;
using testing::mail_text;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Counts the occurrences of `needle` in `text`.
int occurrences(const std::string& text, const std::string& needle) {
  // The search resumes one character after the last hit, so overlapping matches count as well:
  // "aa" is found twice in "aaa".
  int n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The recorder and the poll memory live as long as one test, so several cycles in a test behave
// like one run of the program: hand-overs pile up in `hooks.handed`, and what a cycle keeps in
// `memory` is there for the next. A test that wants a fresh run resets `memory` itself.
class PollTest : public ImapTest {
 protected:
  testing::PollHooks hooks;
  ImapPollMemory memory;

  // One whole poll step. The port is a parameter so that a test can go through a relay instead of
  // straight to the peer. The default batch is 4 MiB (4 << 20 = 4194304 bytes); a smaller one
  // forces more body fetches.
  Status cycle(int port, ImapTimeouts timeouts = {}, std::uint64_t batch = 4u << 20) {
    ImapPollOptions options{.timeouts = timeouts, .body_batch_bytes = batch};
    return poll_imap(*db, settings(port), hooks.hooks(), memory, options);
  }
};

TEST_F(PollTest, ACycleHandsOnCustomersRecordsTheRestAndASecondFetchesNoBody) {
  test::ImapPeer peer(dir.path / "imap", pki);
  const auto md = peer.maildir();
  test::add_mail(md, 1, mail_text("Ayşe Yılmaz <AYSE@musteri.test>", "Düğün", "Merhaba, 12 Mayıs düğünü.", "<c1@m>"),
                 kNow - 24h, false);
  // The List-Unsubscribe header is what sets this mail apart as a newsletter. Its body is fetched
  // and its id recorded, but it is neither handed on nor flagged.
  test::add_mail(md, 2, mail_text("Bülten <bulten@shop.test>", "İndirim", "Kampanya", "<n1@shop>",
                                  "List-Unsubscribe: <mailto:x@shop.test>\r\n"),
                 kNow - 24h, false);
  test::add_mail(md, 3, mail_text("Stüdyo <U>", "Not", "kendime", "<own@s>"), kNow - 24h, false);
  // Neither subject nor Message-ID: the content must then be the body alone, without a leading
  // newline, and no processed id is recorded for it.
  test::add_mail(md, 4, mail_text("veli@musteri.test", "", "Fotoğraflar ne zaman hazır?", ""), kNow - 24h, false);
  // The last argument marks the mail as seen beforehand, so this one must be skipped although it
  // is recent. The next mail is unread but 15 days old, and must be skipped for its age.
  test::add_mail(md, 5, mail_text("okundu@musteri.test", "Eski", "okundu", "<s1@m>"), kNow - 24h, true);
  test::add_mail(md, 6, mail_text("eski@musteri.test", "Eski", "on beş gün", "<o1@m>"), kNow - 15 * 24h, false);
  ASSERT_TRUE(peer.process.ready());

  ASSERT_TRUE(cycle(peer.port()));
  ASSERT_EQ(hooks.handed.size(), 2u);
  EXPECT_EQ(hooks.handed[0].channel, "email");
  EXPECT_EQ(hooks.handed[0].sender, "ayse@musteri.test");
  EXPECT_EQ(hooks.handed[0].content, "Düğün\nMerhaba, 12 Mayıs düğünü.");
  EXPECT_EQ(hooks.handed[1].sender, "veli@musteri.test");
  EXPECT_EQ(hooks.handed[1].content, "Fotoğraflar ne zaman hazır?");
  // Four unread recent mails are dealt with but only three ids appear, those of c1, n1 and own@s,
  // because the mail from veli carries no Message-ID.
  EXPECT_EQ(processed_ids(), 3);  // the customer's, the newsletter and the studio's own
  const std::string flags = test::imap_flags(peer, pki / "ca.pem");
  // The poll sets \Seen on 1 and 4, the mails it handed on; 5 had it from the start.
  for (const char* uid : {"UID 1 ", "UID 4 ", "UID 5 "})
    EXPECT_NE(flags.find(std::string(uid) + "FLAGS (\\Seen)"), std::string::npos) << uid << flags;
  // Mails that no conversation took stay unread in the mailbox: the newsletter and the studio's
  // own although they are recorded, the old one without any record.
  for (const char* uid : {"UID 2 ", "UID 3 ", "UID 6 "})
    EXPECT_NE(flags.find(std::string(uid) + "FLAGS ()"), std::string::npos) << uid << flags;
  // The poll's logout and the flag reader's (python3 imaplib) above.
  const std::string first = peer.log_after_logouts(0, 2);
  // The bodies are those of UIDs 1, 2 and 4. The space after the digit keeps 3 from matching a
  // count such as 30.
  EXPECT_NE(first.find("body_count=3 "), std::string::npos)
      << "the two customers' and the newsletter; the studio's own mail is settled by its headers\n" << first;

  // The length of the log so far serves as the starting offset, so the checks below see only what
  // the second cycle caused.
  const std::size_t before = first.size();
  ASSERT_TRUE(cycle(peer.port()));
  EXPECT_EQ(hooks.handed.size(), 2u);
  const std::string second = peer.log_after_logouts(before);
  EXPECT_EQ(occurrences(second, "Logged out"), 1) << second;
  EXPECT_NE(second.find("body_count=0 "), std::string::npos) << second;
}

// More UIDs than one command carries (500), in broken runs (every third mail seen): every
// unread one is found, read by its headers and recorded, none twice.
TEST_F(PollTest, ManyUidsInBrokenRunsAreAllReadOnce) {
  test::ImapPeer peer(dir.path / "imap", pki);
  const auto cur = peer.maildir() / "cur";
  fs::create_directories(cur);
  // The mails are written straight into the Maildir, where Dovecot takes the arrival date from a
  // file's modification time. Each file is therefore dated one day before kNow, which keeps it
  // inside the polled period.
  const auto when = std::chrono::system_clock::to_time_t(kNow - 24h);
  const timespec times[2] = {{when, 0}, {when, 0}};
  int unread = 0;
  for (int n = 0; n < 1600; ++n) {
    // Indices 2, 5, 8 and so on are seen, 533 of the 1600, which leaves 1067 unread in pairs. At
    // 500 UIDs a command they need at least three commands.
    const bool seen = n % 3 == 2;
    unread += seen ? 0 : 1;
    // In a Maildir name the letters after ":2," are the flags, and S stands for seen. The index in
    // the name keeps the files distinct.
    const auto file = cur / fmt::format("{}.M{}P1.test:2,{}", 1700000000 + n, n, seen ? "S" : "");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // With a named stream still open, a later flush would overwrite the time set next.
    std::ofstream(file, std::ios::binary)
        << mail_text("bulten@magaza.test", "Fırsat", "indirim", fmt::format("<b{}@magaza>", n),
                     "List-Unsubscribe: <mailto:x@magaza.test>\r\n");
    utimensat(AT_FDCWD, file.c_str(), times, 0);
  }
  // Run as root, the test would leave the files in root's ownership, and a server process without
  // root's rights could not rename them to change their flags.
  if (getuid() == 0) test::run_command("chown -R nobody:nogroup " + test::shell_quoted(peer.maildir()));
  ASSERT_TRUE(peer.process.ready());
  ASSERT_TRUE(cycle(peer.port()));
  EXPECT_EQ(processed_ids(), unread);
  EXPECT_TRUE(hooks.handed.empty());
  const std::string log = peer.log_after_logouts(0);
  // The header count equals the number of unread mails exactly, so no seen mail was read and no
  // unread one was read twice across the commands.
  EXPECT_NE(log.find(fmt::format("hdr_count={} ", unread)), std::string::npos) << log;
}

TEST_F(PollTest, AFailedHandOverIsTriedThreeTimesPerRunAndLeftUnmarked) {
  test::ImapPeer peer(dir.path / "imap", pki);
  test::add_mail(peer.maildir(), 1, mail_text("ayse@musteri.test", "Konu", "Fotoğraflar hazır mı?", "<c1@m>"), kNow - 24h, false);
  ASSERT_TRUE(peer.process.ready());
  hooks.failing_sender = "ayse@musteri.test";
  ::testing::internal::CaptureStderr();
  // A failed hand-over does not fail the cycle. All four cycles succeed, but only the first three
  // try the mail and log the error; the fourth passes over it silently.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(cycle(peer.port()));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(occurrences(err, "Gelen mail işlenemedi (ayse@musteri.test): konuşma şu an yanıt veremiyor\n"), 3) << err;
  // With no id recorded and no \Seen mark, the mailbox and database still show the mail as new,
  // which is what lets a later run deliver it.
  EXPECT_EQ(processed_ids(), 0);
  EXPECT_EQ(seen_count(peer), 0);
  hooks.failing_sender.clear();
  memory = {};  // a new run
  ASSERT_TRUE(cycle(peer.port()));
  EXPECT_EQ(hooks.handed.size(), 1u);
  EXPECT_EQ(seen_count(peer), 1);
}

// Mails a careless or hostile sender writes: none stops the cycle, none is handed on
// twice, and what can be read of them reaches the conversation.
TEST_F(PollTest, MalformedAndEightBitMailsAreReadAsFarAsTheyGo) {
  test::ImapPeer peer(dir.path / "imap", pki);
  const auto md = peer.maildir();
  const std::string head = "From: ayse@musteri.test\r\nTo: studio@example.test\r\n";
  struct Row { std::string name, raw, handed; };  // handed: the content's start, "" for none
  const Row rows[] = {
      {"junk without headers", "bu bir mail değil\r\nhiç başlığı yok\r\n", ""},
      {"unclosed multipart",
       "From: kesik@musteri.test\r\nSubject: Kesik\r\nMessage-ID: <cut@m>\r\nMIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"SINIR\"\r\n\r\n--SINIR\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n\r\nFotoğrafları bekliyoruz.\r\n--SINIR\r\n"
       "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\nAAAA",
       "Kesik\nFotoğrafları bekliyoruz."},
      {"bad base64",
       "From: bozuk@musteri.test\r\nSubject: Fotoğraflar\r\nMessage-ID: <b64@m>\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n%%%% bu base64 değil !!\r\n",
       "Fotoğraflar\n"},
      {"raw UTF-8 subject",
       "From: ham@musteri.test\r\nSubject: Düğün fotoğrafları\r\nMessage-ID: <raw@m>\r\n\r\nMerhaba\r\n",
       "Düğün fotoğrafları\nMerhaba"},
      {"ISO-8859-9 name",
       "From: =?ISO-8859-9?Q?Ay=FEe_Y=FDlmaz?= <latin@musteri.test>\r\nSubject: =?ISO-8859-9?Q?D=FC=F0=FCn?=\r\n"
       "Message-ID: <latin@m>\r\nContent-Type: text/plain; charset=iso-8859-9\r\n"
       "Content-Transfer-Encoding: 8bit\r\n\r\nFoto\xF0raflar\r\n",
       "Düğün\nFotoğraflar"},
  };
  int n = 0;
  // Mails are numbered in row order, so the junk row becomes UID 1, which the flag check further
  // down relies on.
  for (const Row& r : rows) test::add_mail(md, ++n, r.raw, kNow - 24h, false);
  ASSERT_TRUE(peer.process.ready());
  ASSERT_TRUE(cycle(peer.port()));
  // The second cycle is there to expose a mail that is handed on again because its first reading
  // left no mark.
  ASSERT_TRUE(cycle(peer.port()));
  std::vector<std::string> got;
  for (const auto& h : hooks.handed) {
    got.push_back(h.content);
    EXPECT_TRUE(is_valid_utf8(h.content)) << h.sender;
    EXPECT_NE(h.sender, "");
  }
  for (const Row& r : rows) {
    // Every string starts with an empty prefix, so a row that expects nothing would match all
    // contents. The junk is covered by the total of four and by its missing flag instead.
    if (r.handed.empty()) continue;
    EXPECT_EQ(std::count_if(got.begin(), got.end(), [&](const std::string& c) { return c.starts_with(r.handed); }), 1)
        << r.name;
  }
  EXPECT_EQ(got.size(), 4u) << "all but the junk, once each";
  const std::string flags = test::imap_flags(peer, pki / "ca.pem");
  EXPECT_NE(flags.find("UID 1 FLAGS ()"), std::string::npos) << flags;
  EXPECT_EQ(seen_count(peer), 4);
}

// A plain 40 MiB text, and a text part followed by a 40 MiB attachment (the cut
// multipart keeps its text): only the first MiB of each is read.
TEST_F(PollTest, OnlyTheFirstMebibyteOfAHugeMailIsRead) {
  test::ImapPeer peer(dir.path / "imap", pki);
  const std::string body = "Fotoğraflarımız hazır mı?\r\n" + std::string(40u << 20, 'x');
  test::add_mail(peer.maildir(), 1, mail_text("ayse@musteri.test", "Büyük", body, "<big@m>"), kNow - 24h, false);
  std::string attached =
      "From: veli@musteri.test\r\nSubject: Ekli\r\nMessage-ID: <att@m>\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"S\"\r\n\r\n--S\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "Videoyu ekledim.\r\n--S\r\nContent-Type: video/mp4\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  // 76 characters and a line break, the longest line base64 mail allows, so the attachment is well
  // formed and only its length matters.
  const std::string line = std::string(76, 'A') + "\r\n";
  while (attached.size() < (40u << 20)) attached += line;
  // The closing boundary lies some 40 MiB in, far beyond what is read, so the reader sees a
  // multipart that never ends.
  test::add_mail(peer.maildir(), 2, attached + "--S--\r\n", kNow - 24h, false);
  ASSERT_TRUE(peer.process.ready());
  ASSERT_TRUE(cycle(peer.port()));
  ASSERT_EQ(hooks.handed.size(), 2u);
  EXPECT_TRUE(hooks.handed[0].content.starts_with("Büyük\nFotoğraflarımız hazır mı?"));
  // The headers share the first MiB with the text, so the content stays below 1048576 bytes.
  EXPECT_LT(hooks.handed[0].content.size(), 1u << 20);
  EXPECT_EQ(hooks.handed[1].content, "Ekli\nVideoyu ekledim.");
  const std::string log = peer.log_after_logouts(0);
  // 2097152 is twice 1048576: one MiB from each mail, not a byte more of either.
  EXPECT_NE(log.find("body_bytes=2097152"), std::string::npos) << log;
}

TEST_F(PollTest, ACycleStopsBetweenTwoMailsOnceTheFlagClears) {
  test::ImapPeer peer(dir.path / "imap", pki);
  for (int n = 1; n <= 2; ++n)
    test::add_mail(peer.maildir(), n,
                   mail_text(fmt::format("m{}@musteri.test", n), "Fotoğraflar", "hazır mı?", fmt::format("<s{}@m>", n)),
                   kNow - 24h, false);
  ASSERT_TRUE(peer.process.ready());
  std::atomic<bool> running{true};
  MailHooks h = hooks.hooks();
  // The original hook has to be copied before it is replaced, or the wrapper would end up calling
  // itself.
  auto inner = h.process;
  h.process = [&](std::string_view c, std::string_view s, std::string_view m, std::string_view id) {
    // The flag clears while the first mail is still being handed over, before it is marked. One
    // hand-over and one \Seen mark together show that the mail under way is completed and the
    // second not begun.
    running = false;
    return inner(c, s, m, id);
  };
  ImapPollOptions options{.running = &running};
  ASSERT_TRUE(poll_imap(*db, settings(peer.port()), h, memory, options));
  EXPECT_EQ(hooks.handed.size(), 1u);
  EXPECT_EQ(seen_count(peer), 1) << "the handled mail keeps its mark";
}

// Each row cuts the stream in the middle of the body fetches; the failed cycle keeps the
// marks it made, and the good cycle after it handles the rest, nothing twice.
TEST_F(PollTest, StreamFaultsEndTheCycleAndTheNextHandlesNothingTwice) {
  // The read deadline only has to end the stall; the steps before it (the peer's first
  // login starts its helpers) must fit in it on a loaded machine too.
  struct Case { std::string name; bool stall; std::chrono::seconds read; std::string message; };
  // The stall's 3 seconds reappear in the expected message, so the two must change together. A
  // dropped connection is noticed at once and does not wait for its 10 seconds.
  const Case cases[] = {
      {"drop", false, 10s, "IMAP bağlantısı UID FETCH adımında koptu."},
      {"stall", true, 3s, "IMAP sunucusu UID FETCH adımında 3 saniye yanıt vermedi."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ImapPeer peer(dir.path / ("imap-" + c.name), pki);
    // The database is shared by both rows, so the case name is part of the Message-ID; otherwise
    // the second row's mails would count as processed already.
    for (int n = 1; n <= 3; ++n)
      test::add_mail(peer.maildir(), n,
                     mail_text(fmt::format("m{}@musteri.test", n), "Fotoğraflar", std::string(200'000, 'a' + n),
                               fmt::format("<{}-{}@m>", c.name, n)),
                     kNow - 24h, false);
    ASSERT_TRUE(peer.process.ready());
    hooks.handed.clear();
    memory = {};
    {
      // The limit of 300,000 bytes falls inside the second body: the first 200,000 get through
      // with the protocol's own traffic, the next 200,000 do not.
      test::TcpRelay relay(peer.port(), 300'000, c.stall);
      ::testing::internal::CaptureStderr();
      // Two bodies make 400,000 bytes, more than the batch of 250,000, so each is fetched alone
      // and the first is handed on before the cut.
      auto failed = cycle(relay.port(), {5s, c.read}, 250'000);  // one body per fetch
      (void)::testing::internal::GetCapturedStderr();
      ASSERT_FALSE(failed);
      EXPECT_EQ(failed.error().message, c.message);
    }
    const std::size_t first = hooks.handed.size();
    EXPECT_EQ(first, 1u);
    // This cycle goes directly to the peer, with the relay already gone.
    ASSERT_TRUE(cycle(peer.port()));
    std::vector<std::string> senders;
    for (const auto& h : hooks.handed) senders.push_back(h.sender);
    std::sort(senders.begin(), senders.end());
    // Comparing the whole sorted list catches a missing sender as well as a repeated one.
    EXPECT_EQ(senders, (std::vector<std::string>{"m1@musteri.test", "m2@musteri.test", "m3@musteri.test"}));
  }
}

}  // namespace
}  // namespace velmora::mail
