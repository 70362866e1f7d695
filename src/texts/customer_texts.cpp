#include "texts/customer_texts.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/turkish.hpp"
#include "text/unicode.hpp"

namespace velmora::texts {

namespace {

bool is_wedding(const WorkspaceVocabulary& v) { return v.kind == "wedding"; }

std::string trimmed(const std::optional<std::string>& s) {
  return s ? std::string(text::trim(*s)) : std::string();
}

}  // namespace

std::string capitalize_first(std::string_view s) {
  if (s.empty()) return {};
  std::size_t pos = 0;
  const char32_t first = text::next_code_point(s, pos);
  std::string head;
  if (first == U'i') {
    head = "İ";
  } else if (first == U'ı') {
    head = "I";
  } else {
    icu::UnicodeString u(static_cast<UChar32>(first));
    u.toUpper(icu::Locale::getRoot());
    u.toUTF8String(head);
  }
  return head + std::string(s.substr(pos));
}

std::string lower_noun(const WorkspaceVocabulary& v) {
  return text::lowercase_turkish(v.report.item_noun);
}

std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string format_couple_label(const WorkspaceVocabulary& v, const records::Wedding& w) {
  const std::string venue(text::trim(w.venue));
  const std::string primary = trimmed(w.bride_name);
  const std::string secondary = trimmed(w.groom_name);
  const std::string fallback(v.report.item_noun);
  if (is_wedding(v)) {
    if (!primary.empty() && !secondary.empty()) return fmt::format("{} & {}", primary, secondary);
    if (!primary.empty()) return primary;
    if (!secondary.empty()) return secondary;
    return venue.empty() ? fallback : venue;
  }
  if (!venue.empty()) return primary.empty() ? venue : fmt::format("{} — {}", primary, venue);
  if (!primary.empty() && !secondary.empty()) return fmt::format("{} — {}", primary, secondary);
  if (!primary.empty()) return primary;
  if (!secondary.empty()) return secondary;
  return fallback;
}

std::string file_count_summary(const WorkspaceVocabulary& v, std::int64_t p, std::int64_t n) {
  if (is_wedding(v) || (p > 0 && n > 0)) return fmt::format("{} fotoğraf · {} video", p, n);
  if (n <= 0) return fmt::format("{} dosya", p);
  return fmt::format("{} video dosyası", n);
}

std::string otp_email_body(std::string_view code, const std::optional<std::string>& link,
                           std::string_view name, const CodeRequester& requester) {
  std::string who(requester.sender_id);
  for (char& c : who)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string asked =
      requester.channel == "whatsapp" ? fmt::format("Bu kod, {} numaralı WhatsApp hesabından yapılan istek üzerine gönderildi.", who)
      : requester.channel == "email"  ? fmt::format("Bu kod, {} adresinden yapılan istek üzerine gönderildi.", who)
                                      : fmt::format("Bu kod, {} tarafından yapılan istek üzerine gönderildi.", who);
  const std::string link_part =
      link ? fmt::format("\n\nDoğrulama sayfası:\n{}\n\nBu sayfada e-postanıza gelen 6 haneli "
                         "kodu ve kayıtlı telefon numaranızı girin.",
                         *link)
           : std::string();
  const std::string signature = text::is_blank(name) ? std::string("\n\nVelmora")
                                                     : fmt::format("\n\n{}\nVelmora", name);
  return fmt::format("Merhaba,\n\nDosyalarınızı güvenle almak için doğrulama kodunuz:\n\n  {}\n\n"
                     "Kod 5 dakika geçerlidir.\n\n{} İstek size ait değilse kodu kimseyle paylaşmayın ve bu "
                     "e-postayı dikkate almayın.{}{}",
                     code, asked, link_part, signature);
}

std::string delivery_email_subject(const WorkspaceVocabulary& v, std::string_view label) {
  if (is_wedding(v)) return fmt::format("{} - Düğün Fotoğraflarınız Hazır", label);
  return fmt::format("{} - {} Dosyalarınız Hazır", label, capitalize_first(v.report.item_noun));
}

std::string delivery_email_body(const WorkspaceVocabulary& v, std::string_view label,
                                std::int64_t p, std::int64_t n, std::string_view link,
                                std::string_view name) {
  const std::string opening = is_wedding(v)
                                  ? fmt::format("{} düğününüze ait fotoğraf ve videolarınız hazır.", label)
                                  : fmt::format("{} {} kaydınıza ait dosyalarınız hazır.", label, lower_noun(v));
  return fmt::format("Merhaba,\n\n{}\n\n{} fotoğraf, {} video\n\nİndirme sayfanız (size özel "
                     "bağlantı):\n{}\n\nNOT: İngilizce bir güvenlik ekranı çıkarsa «Visit Site» / "
                     "«Siteyi ziyaret et» deyin.\n\nİyi günler,\n{}",
                     opening, p, n, link, name);
}

std::string download_page_title(const WorkspaceVocabulary& v) {
  if (is_wedding(v)) return "Düğün Fotoğraflarınız Hazır";
  return fmt::format("{} Dosyalarınız Hazır", capitalize_first(v.report.item_noun));
}

std::string package_title(const WorkspaceVocabulary& v, const records::Wedding& w) {
  const std::string date(text::trim(w.date));
  const std::string venue(text::trim(w.venue));
  const bool venue_counts = !venue.empty() && venue != format_couple_label(v, w);
  if (!date.empty() && venue_counts) return fmt::format("{} · {}", date, venue);
  if (!date.empty()) return date;
  return venue_counts ? venue : std::string();
}

std::string download_page_lead_html(const WorkspaceVocabulary& v, std::string_view label,
                                    std::int64_t p, std::int64_t n) {
  const std::string summary = file_count_summary(v, p, n);
  if (is_wedding(v))
    return fmt::format("<strong>{}</strong> düğününüze ait<br/>{} hazır.", html_escape(label), summary);
  return fmt::format("<strong>{}</strong> {} kaydınıza ait<br/>{} hazır.", html_escape(label),
                     lower_noun(v), summary);
}

std::string download_button_label(const WorkspaceVocabulary& v) {
  return is_wedding(v) ? "Fotoğrafları İndir (ZIP)" : "Dosyaları İndir (ZIP)";
}

std::string phone_save_note(const WorkspaceVocabulary& v) {
  return fmt::format("Numaranız {} kaydınıza kaydedilir; ileride WhatsApp ile de ulaşabilirsiniz.",
                     lower_noun(v));
}

}  // namespace velmora::texts
