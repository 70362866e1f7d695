/*
 * Turns raw mail bytes into a tree of ParsedMail values. parse_mail lets GMime build the message,
 * then read_message and read_part call each other down the MIME tree and copy what they find into
 * plain strings, so the result holds nothing of GMime's. Text parts go through decoded_bytes first
 * and to_utf8 second, because the charset describes the bytes behind the transfer encoding. The
 * GMime start-up is the one state shared between calls.
 */
#include "mail/parse.hpp"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>

#include "core/utf8.hpp"

namespace velmora::mail {

namespace {

struct GObjectRelease {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectRelease>;

// Messages may be read on several threads at once, as the poller does; call_once makes the later
// callers wait until the first has finished g_mime_init.
void init_gmime() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The ASCII names count as UTF-8 because ASCII is a subset of it: a mail labelled us-ascii that
// holds UTF-8 bytes after all keeps its letters.
bool is_utf8_name(std::string_view name) {
  const std::string n = lower_ascii(std::string(name));
  return n == "utf-8" || n == "utf8" || n == "us-ascii" || n == "ascii" || n == "ansi_x3.4-1968";
}

// `bytes` in `charset` as UTF-8, a byte that cannot be converted becoming U+FFFD; an
// encoding iconv does not know makes the text unreadable (empty).
std::string to_utf8(std::string_view bytes, const char* charset) {
  if (!charset || !*charset || is_utf8_name(charset)) return repair_utf8(bytes);
  const char* name = g_mime_charset_iconv_name(charset);
  if (is_utf8_name(name)) return repair_utf8(bytes);
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "E-posta karakter kümesi tanınmadı: %s\n", repair_utf8(charset).c_str());
    return {};
  }
  std::string out;
  out.resize(bytes.size() * 2 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  std::size_t used = 0;
  while (in_left > 0) {
    // Taken afresh in each round, since a resize may have moved the buffer; `used` is what carries
    // over.
    char* dst = out.data() + used;
    std::size_t room = out.size() - used;
    const std::size_t rc = iconv(cd, &in, &in_left, &dst, &room);
    used = out.size() - room;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
    } else {  // EILSEQ or a truncated sequence at the end: one byte becomes U+FFFD
      // U+FFFD takes three bytes. The replace overwrites as many as it writes, so the size stays
      // and only `used` moves on; conversion resumes at the byte after the bad one.
      if (out.size() - used < 3) out.resize(out.size() * 2);
      out.replace(used, 3, "\xEF\xBF\xBD");
      used += 3;
      ++in;
      --in_left;
    }
  }
  iconv_close(cd);
  out.resize(used);
  return repair_utf8(out);
}

std::string header_value(const char* value) { return value ? repair_utf8(value) : std::string(); }

std::vector<MailHeader> headers_of(GMimeObject* object) {
  std::vector<MailHeader> out;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  const int count = list ? g_mime_header_list_get_count(list) : 0;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
    out.push_back({header_value(g_mime_header_get_name(h)), header_value(g_mime_header_get_value(h))});
  }
  return out;
}

std::string mime_type_of(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type) return "text/plain";
  char* text = g_mime_content_type_get_mime_type(type);
  std::string out = text ? lower_ascii(text) : std::string("text/plain");
  // g_mime_content_type_get_mime_type hands over a new string, which must be freed here; g_free
  // takes null as well.
  g_free(text);
  return out;
}

// The content of a leaf part with its transfer encoding undone.
std::string decoded_bytes(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  if (!content) return {};
  Owned<GMimeStream> sink(g_mime_stream_mem_new());
  if (g_mime_data_wrapper_write_to_stream(content, sink.get()) < 0) return {};
  // The array belongs to the stream, so it is copied before `sink` lets go of it.
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

ParsedMail read_part(GMimeObject* object);

ParsedMail read_message(GMimeMessage* message) {
  ParsedMail mail;
  GMimeObject* body = g_mime_message_get_mime_part(message);
  if (body) {
    mail = read_part(body);
  } else {
    mail.mime_type = "text/plain";
  }
  // Set after read_part, whose result carries the headers of the body part: the message's own list
  // replaces them.
  mail.headers = headers_of(GMIME_OBJECT(message));
  return mail;
}

ParsedMail read_part(GMimeObject* object) {
  ParsedMail out;
  out.headers = headers_of(object);
  out.mime_type = mime_type_of(object);
  // The containers are asked first, so the body of a multipart or an attached message stays empty
  // and its text is found in `parts`.
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    const int count = g_mime_multipart_get_count(multipart);
    out.parts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.parts.push_back(read_part(g_mime_multipart_get_part(multipart, i)));
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
      out.parts.push_back(read_message(inner));
  } else if (GMIME_IS_PART(object) && out.mime_type.starts_with("text/")) {
    GMimeContentType* type = g_mime_object_get_content_type(object);
    const char* charset = type ? g_mime_content_type_get_parameter(type, "charset") : nullptr;
    out.body = to_utf8(decoded_bytes(GMIME_PART(object)), charset);
  }
  return out;
}

}  // namespace

Result<ParsedMail> parse_mail(std::string_view raw) {
  init_gmime();
  Owned<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  Owned<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  Owned<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return fail("E-posta okunamadı.");
  return read_message(message.get());
}

}  // namespace velmora::mail
