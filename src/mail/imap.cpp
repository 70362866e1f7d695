#include "mail/imap.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <libetpan/libetpan.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/utf8.hpp"
#include "mail/tls_verify.hpp"

namespace velmora::mail {

namespace {

using Clock = std::chrono::steady_clock;

ImapFailure failed(ImapFailure::Kind kind, std::string message, std::string server_text = {}) {
  return {kind, std::move(message), std::move(server_text)};
}

// Connects to the first address that answers before the deadline; the socket comes back
// in blocking mode (libetpan's TLS layer wants it so).
int tcp_connect(const std::string& host, std::uint16_t port, std::chrono::seconds timeout,
                std::string& detail) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    detail = gai_strerror(rc);
    return -1;
  }
  const auto deadline = Clock::now() + timeout;
  int connected = -1;
  for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int rc = connect(fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd, POLLOUT, 0};
      int error = ETIMEDOUT;
      if (left.count() > 0 && poll(&p, 1, static_cast<int>(left.count())) == 1) {
        socklen_t len = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      }
      rc = error == 0 ? 0 : -1;
      errno = error;
    }
    if (rc == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
      connected = fd;
    } else {
      detail = std::strerror(errno);
      close(fd);
    }
  }
  freeaddrinfo(found);
  return connected;
}

struct TlsName {
  std::string host;
};

void set_server_name(mailstream_ssl_context* context, void* data) {
  auto& name = *static_cast<TlsName*>(data);
  if (!is_ip_literal(name.host)) mailstream_ssl_set_server_name(context, name.host.data());
}

std::vector<std::string> certificate_chain(mailstream* stream) {
  std::vector<std::string> out;
  carray* chain = mailstream_get_certificate_chain(stream);
  if (!chain) return out;
  for (unsigned i = 0; i < carray_count(chain); ++i) {
    const auto* der = static_cast<MMAPString*>(carray_get(chain, i));
    out.emplace_back(der->str, der->len);
  }
  mailstream_certificate_chain_free(chain);
  return out;
}

// The server's words of its last tagged answer, made one clean line.
std::string server_words(const mailimap* imap) {
  if (!imap->imap_response) return {};
  std::string text = repair_utf8(imap->imap_response);
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return text;
}

struct SetDeleter {
  void operator()(mailimap_set* s) const { mailimap_set_free(s); }
};
using Set = std::unique_ptr<mailimap_set, SetDeleter>;

Set uid_set(std::span<const std::uint32_t> sorted) {
  Set set(mailimap_set_new_empty());
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    mailimap_set_add_interval(set.get(), sorted[i], sorted[j]);
    i = j + 1;
  }
  return set;
}

struct FetchList {
  clist* list = nullptr;
  ~FetchList() {
    if (list) mailimap_fetch_list_free(list);
  }
};

// UID FETCH of `type` (freed here) over the sorted UIDs; libetpan's code.
int uid_fetch(mailimap* imap, std::span<const std::uint32_t> sorted, mailimap_fetch_type* type, FetchList& result) {
  Set set = uid_set(sorted);
  const int rc = mailimap_uid_fetch(imap, set.get(), type, &result.list);
  mailimap_fetch_type_free(type);
  return rc;
}

template <class Visit>
void each_static(const mailimap_msg_att* message, Visit&& visit) {
  for (clistiter* it = clist_begin(message->att_list); it; it = clist_next(it)) {
    const auto* item = static_cast<const mailimap_msg_att_item*>(clist_content(it));
    if (item->att_type == MAILIMAP_MSG_ATT_ITEM_STATIC && item->att_data.att_static)
      visit(*item->att_data.att_static);
  }
}

}  // namespace

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string uid_ranges(std::span<const std::uint32_t> uids) {
  std::string out;
  for (std::size_t i = 0; i < uids.size();) {
    std::size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += j == i ? std::to_string(uids[i]) : fmt::format("{}:{}", uids[i], uids[j]);
    i = j + 1;
  }
  return out;
}

ImapResult<ImapSession> ImapSession::open(const std::string& host, std::uint16_t port, ImapTimeouts timeouts) {
  using K = ImapFailure::Kind;
  std::string detail;
  const int fd = tcp_connect(host, port, timeouts.connect, detail);
  if (fd < 0) {
    fmt::print(stderr, "IMAP bağlantısı kurulamadı ({}:{}): {}\n", host, port, detail);
    return std::unexpected(failed(K::connect, fmt::format("IMAP sunucusuna bağlanılamadı ({}:{}).", host, port)));
  }
  TlsName name{host};
  mailstream* stream = mailstream_ssl_open_with_callback_timeout(
      fd, static_cast<time_t>(timeouts.connect.count()), set_server_name, &name);
  if (!stream) {
    close(fd);
    return std::unexpected(failed(K::connect, "IMAP sunucusuyla güvenli (TLS) bağlantı kurulamadı."));
  }
  if (auto verified = verify_server_certificate(certificate_chain(stream), host); !verified) {
    mailstream_close(stream);
    return std::unexpected(failed(
        K::certificate, fmt::format("IMAP sunucusunun sertifikası doğrulanamadı: {}.", verified.error().message)));
  }
  mailimap* imap = mailimap_new(0, nullptr);
  if (!imap) {
    mailstream_close(stream);
    return std::unexpected(failed(K::connect, "IMAP oturumu başlatılamadı."));
  }
  ImapSession session(imap, timeouts);
  mailimap_set_timeout(imap, static_cast<time_t>(timeouts.connect.count()));
  const auto started = Clock::now();
  const int greeted = mailimap_connect(imap, stream);
  if (greeted != MAILIMAP_NO_ERROR_NON_AUTHENTICATED && greeted != MAILIMAP_NO_ERROR_AUTHENTICATED) {
    ImapFailure f = session.failure(greeted, "karşılama", started);
    f.kind = K::connect;
    return std::unexpected(std::move(f));
  }
  mailimap_set_timeout(imap, static_cast<time_t>(timeouts.io.count()));
  mailstream_low_set_timeout(mailstream_get_low(imap->imap_stream), static_cast<time_t>(timeouts.io.count()));
  return session;
}

ImapSession::ImapSession(ImapSession&& other) noexcept
    : imap_(std::exchange(other.imap_, nullptr)), timeouts_(other.timeouts_), uid_validity_(other.uid_validity_) {}

ImapSession& ImapSession::operator=(ImapSession&& other) noexcept {
  if (this != &other) {
    if (imap_) mailimap_free(imap_);
    imap_ = std::exchange(other.imap_, nullptr);
    timeouts_ = other.timeouts_;
    uid_validity_ = other.uid_validity_;
  }
  return *this;
}

ImapSession::~ImapSession() {
  if (imap_) mailimap_free(imap_);
}

ImapFailure ImapSession::failure(int code, std::string_view step, Clock::time_point started) const {
  using K = ImapFailure::Kind;
  if (code == MAILIMAP_ERROR_STREAM || code == MAILIMAP_ERROR_PARSE || code == MAILIMAP_ERROR_MEMORY ||
      code == MAILIMAP_ERROR_BAD_STATE) {
    const auto waited = Clock::now() - started;
    const auto limit = step == "karşılama" ? timeouts_.connect : timeouts_.io;
    fmt::print(stderr, "IMAP akış hatası ({}): libetpan kodu {}\n", step, code);
    // libetpan tells a silent server from a closed stream only by the time it waited.
    if (code == MAILIMAP_ERROR_STREAM && waited * 10 >= limit * 9)
      return failed(K::stream, fmt::format("IMAP sunucusu {} adımında {} saniye yanıt vermedi.", step, limit.count()));
    return failed(K::stream, fmt::format("IMAP bağlantısı {} adımında koptu.", step));
  }
  const std::string words = server_words(imap_);
  if (code == MAILIMAP_ERROR_LOGIN)
    return failed(K::login, words.empty() ? "IMAP girişi reddedildi." : fmt::format("IMAP girişi reddedildi: {}", words),
                  words);
  if (code == MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION)
    return failed(K::connect, "IMAP sunucusu bağlantıyı kabul etmedi.", words);
  return failed(K::command,
                words.empty() ? fmt::format("IMAP sunucusu {} komutunu reddetti.", step)
                              : fmt::format("IMAP sunucusu {} komutunu reddetti: {}", step, words),
                words);
}

ImapResult<void> ImapSession::login(const std::string& user, const std::string& password) {
  const auto started = Clock::now();
  const int rc = mailimap_login(imap_, user.c_str(), password.c_str());
  if (rc != MAILIMAP_NO_ERROR) return std::unexpected(failure(rc, "LOGIN", started));
  return {};
}

ImapResult<void> ImapSession::select(const std::string& mailbox) {
  const auto started = Clock::now();
  const int rc = mailimap_select(imap_, mailbox.c_str());
  if (rc != MAILIMAP_NO_ERROR) return std::unexpected(failure(rc, "SELECT", started));
  uid_validity_ = imap_->imap_selection_info ? imap_->imap_selection_info->sel_uidvalidity : 0;
  return {};
}

ImapResult<std::vector<std::uint32_t>> ImapSession::search_unseen(std::optional<std::chrono::year_month_day> since) {
  mailimap_search_key* key = mailimap_search_key_new_multiple_empty();
  mailimap_search_key_multiple_add(
      key, mailimap_search_key_new(MAILIMAP_SEARCH_KEY_UNSEEN, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                   nullptr, nullptr, nullptr));
  if (since)
    mailimap_search_key_multiple_add(
        key, mailimap_search_key_new_since(mailimap_date_new(static_cast<int>(unsigned(since->day())),
                                                             static_cast<int>(unsigned(since->month())),
                                                             static_cast<int>(since->year()))));
  clist* found = nullptr;
  const auto started = Clock::now();
  const int rc = mailimap_uid_search(imap_, nullptr, key, &found);
  mailimap_search_key_free(key);
  if (rc != MAILIMAP_NO_ERROR) return std::unexpected(failure(rc, "UID SEARCH", started));
  std::vector<std::uint32_t> uids;
  for (clistiter* it = clist_begin(found); it; it = clist_next(it))
    uids.push_back(*static_cast<std::uint32_t*>(clist_content(it)));
  mailimap_search_result_free(found);
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

ImapResult<std::vector<ImapHeaders>> ImapSession::fetch_headers(std::span<const std::uint32_t> uids) {
  std::vector<ImapHeaders> out;
  auto fetched = fetch_headers_each(uids, [&](std::vector<ImapHeaders> got) {
    out.insert(out.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
  });
  if (!fetched) return std::unexpected(fetched.error());
  std::sort(out.begin(), out.end(), [](const ImapHeaders& a, const ImapHeaders& b) { return a.uid < b.uid; });
  return out;
}

ImapResult<void> ImapSession::fetch_headers_each(std::span<const std::uint32_t> uids,
                                                 const std::function<void(std::vector<ImapHeaders>)>& each) {
  for (std::size_t at = 0; at < uids.size(); at += kImapUidsPerCommand) {
    const auto chunk = uids.subspan(at, std::min(kImapUidsPerCommand, uids.size() - at));
    clist* names = clist_new();
    clist_append(names, strdup("MESSAGE-ID"));
    clist_append(names, strdup("FROM"));
    mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
    mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
    mailimap_fetch_type_new_fetch_att_list_add(
        type, mailimap_fetch_att_new_body_peek_section(
                  mailimap_section_new_header_fields(mailimap_header_list_new(names))));
    FetchList result;
    const auto started = Clock::now();
    if (const int rc = uid_fetch(imap_, chunk, type, result); rc != MAILIMAP_NO_ERROR)
      return std::unexpected(failure(rc, "UID FETCH", started));
    std::vector<ImapHeaders> out;
    for (clistiter* it = clist_begin(result.list); it; it = clist_next(it)) {
      ImapHeaders h;
      bool has_headers = false;
      each_static(static_cast<const mailimap_msg_att*>(clist_content(it)), [&](const mailimap_msg_att_static& s) {
        if (s.att_type == MAILIMAP_MSG_ATT_UID) h.uid = s.att_data.att_uid;
        if (s.att_type == MAILIMAP_MSG_ATT_RFC822_SIZE) h.size = s.att_data.att_rfc822_size;
        if (s.att_type == MAILIMAP_MSG_ATT_BODY_SECTION && s.att_data.att_body_section) {
          const auto* b = s.att_data.att_body_section;
          if (b->sec_body_part) h.header_bytes.assign(b->sec_body_part, b->sec_length);
          has_headers = true;
        }
      });
      if (has_headers && std::binary_search(chunk.begin(), chunk.end(), h.uid)) out.push_back(std::move(h));
    }
    std::sort(out.begin(), out.end(), [](const ImapHeaders& a, const ImapHeaders& b) { return a.uid < b.uid; });
    each(std::move(out));
  }
  return {};
}

ImapResult<std::unordered_map<std::uint32_t, std::string>> ImapSession::fetch_bodies(
    std::span<const std::uint32_t> uids, std::optional<std::uint32_t> limit) {
  std::unordered_map<std::uint32_t, std::string> bodies;
  if (uids.empty()) return bodies;
  std::vector<std::uint32_t> sorted(uids.begin(), uids.end());
  std::sort(sorted.begin(), sorted.end());
  mailimap_section* whole = mailimap_section_new(nullptr);
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(
      type, limit ? mailimap_fetch_att_new_body_peek_section_partial(whole, 0, *limit)
                  : mailimap_fetch_att_new_body_peek_section(whole));
  FetchList result;
  const auto started = Clock::now();
  if (const int rc = uid_fetch(imap_, sorted, type, result); rc != MAILIMAP_NO_ERROR)
    return std::unexpected(failure(rc, "UID FETCH", started));
  for (clistiter* it = clist_begin(result.list); it; it = clist_next(it)) {
    std::uint32_t got = 0;
    std::optional<std::string> bytes;
    each_static(static_cast<const mailimap_msg_att*>(clist_content(it)), [&](const mailimap_msg_att_static& s) {
      if (s.att_type == MAILIMAP_MSG_ATT_UID) got = s.att_data.att_uid;
      if (s.att_type == MAILIMAP_MSG_ATT_BODY_SECTION && s.att_data.att_body_section &&
          s.att_data.att_body_section->sec_body_part)
        bytes.emplace(s.att_data.att_body_section->sec_body_part, s.att_data.att_body_section->sec_length);
    });
    if (bytes && std::binary_search(sorted.begin(), sorted.end(), got)) bodies.try_emplace(got, std::move(*bytes));
  }
  return bodies;
}

ImapResult<void> ImapSession::mark_seen(std::uint32_t uid) {
  mailimap_flag_list* flags = mailimap_flag_list_new_empty();
  mailimap_flag_list_add(flags, mailimap_flag_new_seen());
  mailimap_store_att_flags* store = mailimap_store_att_flags_new_add_flags(flags);
  const std::uint32_t one[] = {uid};
  Set set = uid_set(one);
  const auto started = Clock::now();
  const int rc = mailimap_uid_store(imap_, set.get(), store);
  mailimap_store_att_flags_free(store);
  if (rc != MAILIMAP_NO_ERROR) return std::unexpected(failure(rc, "UID STORE", started));
  return {};
}

ImapResult<void> ImapSession::logout() {
  const auto started = Clock::now();
  const int rc = mailimap_logout(imap_);
  if (rc != MAILIMAP_NO_ERROR) return std::unexpected(failure(rc, "LOGOUT", started));
  return {};
}

}  // namespace velmora::mail
